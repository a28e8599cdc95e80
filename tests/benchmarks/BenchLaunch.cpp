// Launch to the first page, measured from inside and from outside each program: the client's
// login page against a minimal Qt Widgets program built in the same tree (one label in a
// 411 x 914 window), each started as a new process, alternately, so both see the same machine.
// The client asks the demo service, whose brand lookup comes before the login page.
//
//   tests/helpers/with-xvfb build/tests/BenchLaunch [runs, default 15]
//
// Inside: until the program says it has painted its first page (LaunchClient and LaunchMinimal
// print "painted"). Outside, as the X server sees it: until the first window is mapped, and until
// the screen settles, the last change the server's damage events report before nothing more
// changes for a second (a text cursor's blink, a rectangle a few pixels wide, does not count).
// The program itself (src/corvane) is measured from outside too, and so is the minimal program
// told, as the client tells Qt, that no window draws with OpenGL. Once settled, each program's
// memory is read from /proc: its resident set and its private anonymous memory. Prints the
// median and the fastest of each measure, the median memory, and the ratios of the medians.

#include "DemoService.h"
#include "Median.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStringList>
#include <QTemporaryDir>
#include <QThread>
#include <QVector>

#include <xcb/damage.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>

namespace {

// The screen counts as settled once it has not changed for this long.
constexpr qint64 quietMs = 1000;
// Damage narrower than this is a blinking text cursor, not the page.
constexpr int cursorWidth = 4;

struct Launch {
    double painted = -1;
    double mapped = -1;
    double settled = -1;
    // MiB, as /proc/PID/smaps_rollup has them once the page settled.
    double residentMiB = -1;
    double anonymousMiB = -1;
};

// A field of smaps_rollup ("Rss:", "Anonymous:") in MiB.
double rollupMiB(const QByteArray &rollup, const QByteArray &field)
{
    for (const QByteArray &line : rollup.split('\n')) {
        if (line.startsWith(field))
            return line.mid(field.size()).trimmed().split(' ').first().toDouble() / 1024.0;
    }
    return -1;
}

// The X server's view: windows mapped on the root and every change drawn to the screen.
class ScreenWatch {
public:
    ScreenWatch()
        : connection(xcb_connect(nullptr, nullptr))
    {
        if (xcb_connection_has_error(connection))
            return;
        const xcb_query_extension_reply_t *damage =
            xcb_get_extension_data(connection, &xcb_damage_id);
        if (!damage || !damage->present)
            return;
        damageEvent = damage->first_event;
        std::free(xcb_damage_query_version_reply(
            connection, xcb_damage_query_version(connection, 1, 1), nullptr));
        root = xcb_setup_roots_iterator(xcb_get_setup(connection)).data->root;
        const uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
        xcb_change_window_attributes(connection, root, XCB_CW_EVENT_MASK, &mask);
        xcb_damage_create(connection, xcb_generate_id(connection), root,
                          XCB_DAMAGE_REPORT_LEVEL_RAW_RECTANGLES);
        xcb_flush(connection);
        usable = true;
    }
    ~ScreenWatch() { xcb_disconnect(connection); }

    bool isUsable() const { return usable; }

    // Takes in what the server sent: whether a window was mapped, whether the screen changed.
    void read(bool *mapped, bool *changed)
    {
        while (xcb_generic_event_t *event = xcb_poll_for_event(connection)) {
            const uint8_t type = event->response_type & 0x7f;
            if (type == XCB_MAP_NOTIFY)
                *mapped = true;
            if (type == damageEvent + XCB_DAMAGE_NOTIFY &&
                reinterpret_cast<xcb_damage_notify_event_t *>(event)->area.width >= cursorWidth)
                *changed = true;
            std::free(event);
        }
    }

private:
    xcb_connection_t *connection;
    xcb_window_t root = 0;
    uint8_t damageEvent = 0;
    bool usable = false;
};

Launch launch(ScreenWatch &screen, const QString &program, const QStringList &arguments,
              const QProcessEnvironment &environment)
{
    bool mapped = false;
    bool changed = false;
    // What the last program's end drew is not this one's.
    QThread::msleep(300);
    screen.read(&mapped, &changed);
    mapped = changed = false;

    Launch result;
    QProcess process;
    process.setProcessEnvironment(environment);
    QElapsedTimer timer;
    timer.start();
    process.start(program, arguments);
    qint64 lastChange = -1;
    while (timer.elapsed() < 20000) {
        if (process.waitForReadyRead(2) && result.painted < 0 &&
            process.readAllStandardOutput().contains("painted"))
            result.painted = double(timer.nsecsElapsed()) / 1e6;
        screen.read(&mapped, &changed);
        const double now = double(timer.nsecsElapsed()) / 1e6;
        if (mapped && result.mapped < 0)
            result.mapped = now;
        if (changed) {
            lastChange = timer.elapsed();
            result.settled = now;
            changed = false;
        }
        if (lastChange >= 0 && timer.elapsed() - lastChange > quietMs)
            break;
    }
    QFile rollup(QStringLiteral("/proc/%1/smaps_rollup").arg(process.processId()));
    if (rollup.open(QIODevice::ReadOnly)) {
        const QByteArray text = rollup.readAll();
        result.residentMiB = rollupMiB(text, "Rss:");
        result.anonymousMiB = rollupMiB(text, "Anonymous:");
    }
    process.kill();
    process.waitForFinished();
    return result;
}

struct Series {
    std::vector<double> painted;
    std::vector<double> mapped;
    std::vector<double> settled;
    std::vector<double> resident;
    std::vector<double> anonymous;

    void add(const Launch &launch)
    {
        painted.push_back(launch.painted);
        mapped.push_back(launch.mapped);
        settled.push_back(launch.settled);
        resident.push_back(launch.residentMiB);
        anonymous.push_back(launch.anonymousMiB);
    }
};

void printLine(const char *what, const std::vector<double> &values)
{
    std::printf("  %-34s median %7.1f ms, fastest %7.1f ms\n", what, median(values),
                *std::min_element(values.begin(), values.end()));
}

void printSeries(const char *title, const Series &series, bool inside)
{
    std::puts(title);
    if (inside)
        printLine("painted (inside)", series.painted);
    printLine("window mapped (outside)", series.mapped);
    printLine("settled (outside)", series.settled);
    std::printf("  %-34s median %5.1f MiB resident, %5.1f MiB private anonymous\n",
                "memory once settled", median(series.resident), median(series.anonymous));
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 15;
    const QString directory = QCoreApplication::applicationDirPath();
    ScreenWatch screen;
    if (!screen.isUsable()) {
        std::puts("needs an X server with the DAMAGE extension (tests/helpers/with-xvfb)");
        return 1;
    }
    QTemporaryDir configHome;
    QTemporaryDir runtime;
    // The login page follows the brand lookup: the client asks the demo service.
    DemoService demo;
    if (!demo.isRunning())
        return 1;
    demo.exportEndpoints();
    qputenv("CORVANE_BRAND_DOMAIN", "corvane.example");
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), configHome.path());
    environment.insert(QStringLiteral("XDG_STATE_HOME"), configHome.path() + "/state");
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime.path());
    environment.remove(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"));
    struct Program {
        const char *name;
        QString path;
        QStringList arguments;
        bool saysPainted;
    };
    const QVector<Program> programs = {
        {"minimal", directory + QStringLiteral("/LaunchMinimal"), {}, true},
        {"minimal, raster only",
         directory + QStringLiteral("/LaunchMinimal"),
         {QStringLiteral("--raster-only")},
         true},
        {"client", directory + QStringLiteral("/LaunchClient"), {}, true},
        {"corvane", directory + QStringLiteral("/../src/corvane"), {}, false}};
    std::map<std::string, Series> series;
    for (int run = 0; run < runs; ++run) {
        for (const Program &program : programs) {
            const Launch result = launch(screen, program.path, program.arguments, environment);
            if (result.settled < 0 || result.mapped < 0 ||
                (program.saysPainted && result.painted < 0)) {
                std::printf("%s did not show its page\n", program.name);
                return 1;
            }
            series[program.name].add(result);
        }
    }
    printSeries("minimal Qt Widgets program:", series["minimal"], true);
    printSeries("minimal program, raster only:", series["minimal, raster only"], true);
    printSeries("client to the login page (LaunchClient):", series["client"], true);
    printSeries("the program itself (src/corvane):", series["corvane"], false);
    const auto ratio = [&series](const char *name, const char *reference,
                                 std::vector<double> Series::*measure) {
        return median(series[name].*measure) / median(series[reference].*measure);
    };
    std::printf("ratios of medians, client to minimal: painted %.2f, mapped %.2f, settled %.2f; "
                "the program itself settled %.2f\n",
                ratio("client", "minimal", &Series::painted),
                ratio("client", "minimal", &Series::mapped),
                ratio("client", "minimal", &Series::settled),
                ratio("corvane", "minimal", &Series::settled));
    std::printf("ratios of medians to the raster-only minimal: client settled %.2f, the program "
                "itself settled %.2f\n",
                ratio("client", "minimal, raster only", &Series::settled),
                ratio("corvane", "minimal, raster only", &Series::settled));
    std::printf("private anonymous memory above the minimal program: client %+.1f MiB, the "
                "program itself %+.1f MiB\n",
                median(series["client"].anonymous) - median(series["minimal"].anonymous),
                median(series["corvane"].anonymous) - median(series["minimal"].anonymous));
    return 0;
}
