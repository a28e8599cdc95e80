/*
 * Reads the command line first, in a short-lived QCoreApplication, so that help, version and usage
 * errors need no display. If a command is given, runCommand hands it to the running client and its
 * result becomes the exit code. Otherwise the process is prepared, the QApplication built, the log
 * started and the single-instance guard taken. A second launch only asks the running client to
 * show its window and exits with 0. The client's objects live in an inner block, so they are
 * destroyed before settings writes are awaited and the guard and application are released, in that
 * order.
 */
#include "app/ActivationChannel.h"
#include "app/CommandLine.h"
#include "app/MainWindow.h"
#include "app/RemoteControl.h"
#include "app/RunGuard.h"
#include "app/Startup.h"
#include "platform/ActivationChannelName.h"
#include "platform/Console.h"
#include "platform/TerminationSignals.h"
#include "session/Session.h"
#include "storage/AppSettings.h"
#include "storage/DiagnosticLog.h"
#include "types/LogCategories.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QDebug>

#include <cstdio>
#include <cstdlib>
#include <memory>

namespace {

// What the command line asks for: a command for the client that runs, or the client itself.
struct CommandLineRequest {
    // Set by --hidden; main passes it to window.start.
    bool startHidden = false;
    // A command's words, its name first; none to start the client.
    QStringList command;
    bool json = false;
    // Read only when a command is given, and then it must lie from 1 to 86400.
    int timeoutSeconds = CommandLine::defaultTimeoutSeconds;
};

// --help, --version and wrong usage answer and exit here: before the single-instance guard, and
// without a display, which a QApplication would need. Other options are left alone: Qt's own
// (-platform, -style) are QApplication's to read.
CommandLineRequest readCommandLine(int &argc, char *argv[])
{
    // This QCoreApplication is destroyed when the function returns, since only one application
    // object may exist at a time. It supplies arguments(), and the version applied here is the one
    // showVersion prints.
    QCoreApplication core(argc, argv);
    applyApplicationVersion();
    QCommandLineParser parser;
    parser.setApplicationDescription(CommandLine::helpText());
    const QCommandLineOption help = parser.addHelpOption();
    const QCommandLineOption version = parser.addVersionOption();
    const QCommandLineOption hidden(
        QStringLiteral("hidden"),
        QStringLiteral("Start in the tray without showing the window, when the tray icon is on."));
    const QCommandLineOption json(QStringLiteral("json"),
                                  QStringLiteral("Print what the command says as JSON."));
    const QCommandLineOption timeout(
        QStringLiteral("timeout"),
        QStringLiteral("How long a command waits for its outcome (default %1).")
            .arg(CommandLine::defaultTimeoutSeconds),
        QStringLiteral("seconds"));
    parser.addOptions({hidden, json, timeout});
    // Qt's own options that take a value (-platform offscreen), so that the value is not taken
    // for a command; QApplication reads them itself.
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    // Each of Qt's options is declared with a value so that, for example, "-platform offscreen"
    // does not leave "offscreen" as a positional command.
    for (const char *qtOption :
         {"platform", "platformpluginpath", "platformtheme", "plugin", "qwindowgeometry",
          "qwindowicon", "qwindowtitle", "session", "style", "stylesheet", "display", "geometry",
          "title", "name", "qmljsdebugger"}) {
        QCommandLineOption option(QLatin1String(qtOption), QString(), QStringLiteral("value"));
        option.setFlags(QCommandLineOption::HiddenFromHelp);
        parser.addOption(option);
    }
    parser.addPositionalArgument(QStringLiteral("command"),
                                 QStringLiteral("A command for the client that runs."),
                                 QStringLiteral("[command [argument]]"));
    // parse rather than process: unknown options are not fatal here and are only rejected below,
    // when a command is given.
    parser.parse(core.arguments());
    // showHelp and showVersion print their text and exit the process.
    if (parser.isSet(help))
        parser.showHelp();
    if (parser.isSet(version))
        parser.showVersion();
    CommandLineRequest request;
    request.startHidden = parser.isSet(hidden);
    request.command = parser.positionalArguments();
    request.json = parser.isSet(json);
    // Without a command, neither --timeout nor unknown options are checked.
    if (request.command.isEmpty())
        return request;
    bool valid = true;
    // "--timeout 5s" makes toInt fail and sets valid to false; "--timeout 0" parses, but fails the
    // range check, so both exit with Usage.
    if (parser.isSet(timeout))
        request.timeoutSeconds = parser.value(timeout).toInt(&valid);
    if (!valid || request.timeoutSeconds < 1 || request.timeoutSeconds > 86400 ||
        !parser.unknownOptionNames().isEmpty()) {
        std::fputs("corvane: --timeout takes whole seconds (1 to 86400), and no other option "
                   "goes with a command. See corvane --help.\n",
                   stderr);
        std::exit(CommandLine::Usage);
    }
    return request;
}

int runCommand(int &argc, char *argv[], const CommandLineRequest &request)
{
    // A fresh QCoreApplication, since the one in readCommandLine is already gone.
    QCoreApplication core(argc, argv);
    Platform::useParentConsole();
    return CommandLine::run(request.command, request.json, request.timeoutSeconds);
}

} // namespace

int main(int argc, char *argv[])
{
    const CommandLineRequest request = readCommandLine(argc, argv);
    if (!request.command.isEmpty())
        return runCommand(argc, argv, request);
    prepareProcess();
    // Held in a unique_ptr so it can be destroyed explicitly, after the guard.
    auto app = std::make_unique<QApplication>(argc, argv);
    DiagnosticLog::install();
    logStart();
    setUpApplication();
    Platform::quitOnTerminationSignals();

    auto guard = std::make_unique<RunGuard>(
        Platform::instanceGuardKey(QStringLiteral("VPN_APP_EXAMPLE_NAME_RunGuard")));
    // A failure with an empty problem means another instance holds the guard; a failure with a
    // problem lets this one start unguarded.
    const bool guarded = guard->tryToAcquire();
    if (!guarded && !guard->problem().isEmpty())
        qCDebug(lcApp).noquote()
            << "The single-instance guard cannot be taken; starting without it:"
            << guard->problem();
    if (!guarded && guard->problem().isEmpty()) {
        // Members expect a second launch to bring up the Corvane that runs.
        ActivationChannel::askRunningInstanceToShow();
        guard.reset();
        app.reset();
        return 0;
    }

    int exitCode = 0;
    {
        Session session;
        MainWindow window(&session);
        window.setFitsScreen(true);
        ActivationChannel channel;
        RemoteControl remoteControl(&session);
        remoteControl.setLanguageManager(window.languages());
        channel.setRemoteControl(&remoteControl);
        QObject::connect(&channel, &ActivationChannel::showRequested, &window,
                         &MainWindow::bringToFront);
        window.start(request.startHidden);
        exitCode = app->exec();
    }
    // Runs after the block, so writes made while those objects were destroyed are waited for as
    // well.
    AppSettings::waitForWrites();
    guard.reset();
    app.reset();
    return exitCode;
}
