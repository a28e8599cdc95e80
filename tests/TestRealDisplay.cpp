#include "DemoClient.h"
#include "FakePrograms.h"
#include "MainWindowDriver.h"
#include "ProgramTestMain.h"
#include "ScreenChecks.h"
#include "app/MainWindow.h"
#include "controllers/ConnectionController.h"
#include "i18n/LanguageManager.h"
#include "servers/RecomendedServerItem.h"
#include "servers/ServerListItem.h"
#include "servers/ServerListModel.h"
#include "servers/ServersWindow.h"
#include "session/Session.h"
#include "storage/AppSettings.h"
#include "types/ServerData.h"
#include "ui/AccountWindow.h"
#include "ui/MainForm.h"
#include "ui/SettingsWindow.h"
#include "vpn/VpnManager.h"

#include <QGuiApplication>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QStyle>
#include <QTextDocument>
#include <QtTest>

#include <algorithm>
#include <functional>

#include <memory>

// The real main window on a real X server (tests/helpers/with-xvfb), in a process set up as the
// program sets up its own: what the screen shows of each page, in each connection state and
// language, is what the page paints afresh, and no OpenGL driver is loaded for it.
class TestRealDisplay : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void screenShowsWhatPagesPaint_data();
    void screenShowsWhatPagesPaint();
    void everyCaptionFits_data();
    void everyCaptionFits();
    void listRowAndCardCaptionsFit_data();
    void listRowAndCardCaptionsFit();
    void noOpenGlDriverIsLoaded();

private:
    void checkScreen(QWidget *window, const QString &name);

    std::unique_ptr<DemoService> demo;
    std::unique_ptr<FakePrograms> fakes;
    QTemporaryDir home;
    std::unique_ptr<MainWindow> window;
};

void TestRealDisplay::initTestCase()
{
    QCOMPARE(QGuiApplication::platformName(), QStringLiteral("xcb"));
    demo = startDemoClient(home);
    QVERIFY2(demo->isRunning(), qPrintable(demo->log()));
}

void TestRealDisplay::init()
{
    fakes = std::make_unique<FakePrograms>();
    // Answers from every server, so latency sweeps reorder cards and lists while pages show.
    fakes->script("ping", "STDOUT", "rtt min/avg/max/mdev = 1/2/3/1 ms\n");
}

void TestRealDisplay::cleanup()
{
    window.reset();
    fakes.reset();
}

void TestRealDisplay::checkScreen(QWidget *shown, const QString &name)
{
    QVERIFY(QTest::qWaitForWindowExposed(shown));
    const QRect difference = differenceBetweenScreenAndPaint(shown, name);
    QVERIFY2(difference.isNull(), qPrintable(name + ": " + describe(difference)));
}

void TestRealDisplay::screenShowsWhatPagesPaint_data()
{
    QTest::addColumn<int>("language");
    QTest::newRow("English") << int(Translation::English);
    QTest::newRow("French") << int(Translation::French);
    QTest::newRow("Spanish") << int(Translation::Spanish);
}

void TestRealDisplay::screenShowsWhatPagesPaint()
{
    QFETCH(int, language);
    AppSettings::setValue(AppSettings::Language, language);
    const QString tag = QString::fromLatin1(QTest::currentDataTag());
    window = std::make_unique<MainWindow>();
    window->show();
    QTRY_COMPARE_WITH_TIMEOUT(currentPage(*window), QStringLiteral("pageLogin"), 10000);
    checkScreen(window.get(), tag + "-login");

    QVERIFY(signInThroughLoginPage(*window, "demo@corvane.test", "demo-password"));
    auto *home = window->findChild<MainForm *>();
    // The sign-in's sweep reorders the cards while the page shows; the screen is compared once
    // every server is measured, when no change of the cards can be on its way to the screen.
    const auto everyServerMeasured = [home] {
        const QVector<ServerData> servers = home->session()->servers()->allServers();
        return !servers.isEmpty() &&
               std::all_of(servers.begin(), servers.end(), [home](const ServerData &server) {
                   return home->session()->servers()->serverById(server.id).hasValidLatency();
               });
    };
    QTRY_VERIFY_WITH_TIMEOUT(everyServerMeasured(), 10000);
    checkScreen(window.get(), tag + "-home");
    QVERIFY(clickConnectButton(*window));
    QTRY_COMPARE_WITH_TIMEOUT(home->session()->connection()->state(),
                              ConnectionController::State::Connected, 10000);
    // The clock and the rates update while the page shows.
    QTest::qWait(2500);
    checkScreen(window.get(), tag + "-connected");

    // Each page is built when first opened.
    const std::pair<const char *, std::function<QWidget *()>> pages[] = {
        {"on_pushButtonExploreLocations_clicked",
         [&] { return window->findChild<ServersWindow *>(); }},
        {"on_pushButtonSettingsNav_clicked", [&] { return window->findChild<SettingsWindow *>(); }},
        {"on_pushButtonAccountNav_clicked", [&] { return window->findChild<AccountWindow *>(); }},
    };
    for (const auto &[opener, findPage] : pages) {
        QVERIFY(QMetaObject::invokeMethod(home, opener));
        QWidget *page = findPage();
        QVERIFY(page);
        // The page lies over the home page, under the window's own controls.
        QVERIFY(QTest::qWaitForWindowExposed(page));
        checkScreen(window.get(), tag + "-" + page->metaObject()->className());
        page->hide();
    }

    QVERIFY(clickConnectButton(*window));
    QTRY_COMPARE_WITH_TIMEOUT(home->session()->tunnel()->connectionState(),
                              int(ConnectionState::Disconnected), 10000);
    checkScreen(window.get(), tag + "-disconnected");
}

void TestRealDisplay::everyCaptionFits_data()
{
    screenShowsWhatPagesPaint_data();
}

void TestRealDisplay::everyCaptionFits()
{
    QFETCH(int, language);
    AppSettings::setValue(AppSettings::Language, language);
    window = std::make_unique<MainWindow>();
    window->show();
    QTRY_COMPARE_WITH_TIMEOUT(currentPage(*window), QStringLiteral("pageLogin"), 10000);
    QVERIFY(QTest::qWaitForWindowExposed(window.get()));
    QStringList overflowing = captionsThatDoNotFit(window.get());

    QVERIFY(signInThroughLoginPage(*window, "demo@corvane.test", "demo-password"));
    auto *home = window->findChild<MainForm *>();
    QTest::qWait(1000);
    overflowing += captionsThatDoNotFit(window.get());
    QVERIFY(clickConnectButton(*window));
    QTRY_COMPARE_WITH_TIMEOUT(home->session()->connection()->state(),
                              ConnectionController::State::Connected, 10000);
    overflowing += captionsThatDoNotFit(window.get());
    for (const char *opener :
         {"on_pushButtonExploreLocations_clicked", "on_pushButtonSettingsNav_clicked",
          "on_pushButtonAccountNav_clicked"}) {
        QVERIFY(QMetaObject::invokeMethod(home, opener));
        overflowing += captionsThatDoNotFit(window.get());
    }
    overflowing.removeDuplicates();
    QVERIFY2(overflowing.isEmpty(), qPrintable(overflowing.join(" | ")));
}

// The server list's rows and the home screen's cards at every latency word, in each language.
void TestRealDisplay::listRowAndCardCaptionsFit_data()
{
    QTest::addColumn<int>("language");
    QTest::addColumn<int>("ping");
    const std::pair<const char *, Translation::Language> languages[] = {
        {"English", Translation::English},
        {"French", Translation::French},
        {"Spanish", Translation::Spanish}};
    for (const auto &[name, language] : languages) {
        for (const int ping : {0, 40, 150, 300, 900, 9999})
            QTest::addRow("%s, %d ms", name, ping) << int(language) << ping;
    }
}

void TestRealDisplay::listRowAndCardCaptionsFit()
{
    QFETCH(int, language);
    QFETCH(int, ping);
    LanguageManager languages;
    languages.languageChanged(Translation::Language(language));
    ServerData server;
    server.id = 1;
    server.name = server.city = QStringLiteral("Frankfurt");
    server.country = QStringLiteral("Germany");
    server.countryCode = QStringLiteral("DE");
    server.ping = ping;
    server.locationCount = 12;

    ServerListItem row(server, &languages);
    RecomendedServerItem card;
    card.setLanguageManager(&languages);
    card.setServer(server);
    for (QWidget *shown : {static_cast<QWidget *>(&row), static_cast<QWidget *>(&card)}) {
        shown->show();
        QVERIFY(QTest::qWaitForWindowExposed(shown));
        const QStringList overflowing = captionsThatDoNotFit(shown);
        QVERIFY2(overflowing.isEmpty(), qPrintable(overflowing.join(" | ")));
    }
}

// An OpenGL driver loaded at the first window costs the start about 90 ms and several MiB.
void TestRealDisplay::noOpenGlDriverIsLoaded()
{
    window = std::make_unique<MainWindow>();
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window.get()));
    QFile maps(QStringLiteral("/proc/self/maps"));
    QVERIFY(maps.open(QIODevice::ReadOnly));
    const QByteArray mapped = maps.readAll();
    // Qt links the OpenGL dispatch library itself; the driver is what would be loaded.
    for (const char *library : {"_dri.so", "libLLVM"})
        QVERIFY2(!mapped.contains(library), library);
}

CORVANE_TEST_MAIN_AS_PROGRAM(TestRealDisplay)
#include "TestRealDisplay.moc"
