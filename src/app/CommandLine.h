#pragma once

#include <QString>
#include <QStringList>

// `corvane COMMAND`: the command line's end of the channel to the client that runs. It needs no
// display; each command waits for its outcome and ends with one of these codes.
namespace CommandLine {

enum ExitCode {
    Done = 0,
    Failed = 1,
    Usage = 2,
    NotRunning = 3,
    NotSignedIn = 4,
    Refused = 5,
    TimedOut = 6,
};

constexpr int defaultTimeoutSeconds = 60;

// The commands, their arguments and the exit codes, for --help.
QString helpText();

// Runs the command the words name (its name first) against the client that runs, starting it
// hidden for a connect when none does; prints what came of it, as JSON where asked.
int run(const QStringList &words, bool json, int timeoutSeconds);

} // namespace CommandLine
