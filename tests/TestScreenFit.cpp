#include "DemoClient.h"
#include "FakePrograms.h"
#include "MainWindowDriver.h"
#include "ProgramTestMain.h"
#include "ScreenChecks.h"
#include "app/MainWindow.h"
#include "i18n/LanguageManager.h"
#include "servers/ServersWindow.h"
#include "storage/AppSettings.h"
#include "types/ConnectionState.h"
#include "ui/AccountWindow.h"
#include "ui/ConnectionAnimation.h"
#include "ui/MainForm.h"
#include "ui/SettingsWindow.h"
#include "widgets/NavigationBar.h"

#include <QApplication>
#include <QFrame>
#include <QGuiApplication>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QtTest>

#include <memory>

namespace {

QFrame *navigationBarOf(QWidget *page)
{
    return page->findChild<QFrame *>(QStringLiteral("frameBottomNav"), Qt::FindDirectChildrenOnly);
}

QScrollBar *pageScrollBar(MainWindow &window)
{
    return window.findChild<QScrollArea *>(QStringLiteral("pageScroller"))->verticalScrollBar();
}

// The part of the window through which the pages show, in the window's coordinates.
QRect pageView(MainWindow &window)
{
    const QWidget *view =
        window.findChild<QScrollArea *>(QStringLiteral("pageScroller"))->viewport();
    return QRect(view->mapTo(&window, QPoint(0, 0)), view->size());
}

// Presses an item of the page's navigation bar where the member sees it, through whatever
// widget the window has at that point.
void pressNavigationItem(MainWindow &window, QWidget *page, int item)
{
    const QPoint inWindow = page->mapTo(&window, NavigationBar::itemArea(page, item).center());
    QWidget *target = window.childAt(inWindow);
    QVERIFY(target);
    QTest::mouseClick(target, Qt::LeftButton, {}, target->mapFrom(&window, inWindow));
}

} // namespace

// The real main window on a real X server of the size and scale factor the test is run with
// (tests/CMakeLists.txt), in a process set up as the program's: the whole window, navigation bar
// included, lies inside the screen, the screen shows what the pages paint, the turning arcs
// included, and every control can be brought into view.
class TestScreenFit : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void wholeWindowLiesInsideTheScreen_data();
    void wholeWindowLiesInsideTheScreen();
    void tabBringsEveryControlIntoView();
    void aWindowPlacedOffTheScreenOpensInside();
    void theTurningArcsShowAsTheyPaint_data();
    void theTurningArcsShowAsTheyPaint();

private:
    void showSignedIn(int language);
    void checkInsideScreen(const QString &name);
    void checkPage(QWidget *page, const QString &name);

    std::unique_ptr<DemoService> demo;
    std::unique_ptr<FakePrograms> fakes;
    QTemporaryDir home;
    std::unique_ptr<MainWindow> window;
    QStringList overflowing;
};

void TestScreenFit::initTestCase()
{
    QCOMPARE(QGuiApplication::platformName(), QStringLiteral("xcb"));
    demo = startDemoClient(home);
    QVERIFY2(demo->isRunning(), qPrintable(demo->log()));
    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    qInfo("Screen's available area: %dx%d at scale %s", area.width(), area.height(),
          qgetenv("QT_SCALE_FACTOR").constData());
}

void TestScreenFit::init()
{
    fakes = std::make_unique<FakePrograms>();
    fakes->script("ping", "STDOUT", "rtt min/avg/max/mdev = 1/2/3/1 ms\n");
    overflowing.clear();
}

void TestScreenFit::cleanup()
{
    window.reset();
    fakes.reset();
}

void TestScreenFit::showSignedIn(int language)
{
    AppSettings::setValue(AppSettings::Language, language);
    window = std::make_unique<MainWindow>();
    window->setFitsScreen(true);
    window->show();
    QTRY_COMPARE_WITH_TIMEOUT(currentPage(*window), QStringLiteral("pageLogin"), 10000);
    QVERIFY(QTest::qWaitForWindowExposed(window.get()));
    checkInsideScreen(QStringLiteral("login"));
    overflowing += captionsThatDoNotFit(window.get());
    QVERIFY(signInThroughLoginPage(*window, "demo@corvane.test", "demo-password"));
}

void TestScreenFit::checkInsideScreen(const QString &name)
{
    const QRect area = window->screen()->availableGeometry();
    QVERIFY2(area.contains(window->frameGeometry()),
             qPrintable(QStringLiteral("%1: window %2,%3 %4x%5 outside the area %6x%7")
                            .arg(name)
                            .arg(window->x())
                            .arg(window->y())
                            .arg(window->width())
                            .arg(window->height())
                            .arg(area.width())
                            .arg(area.height())));
    const QRect difference = differenceBetweenScreenAndPaint(window.get(), name);
    QVERIFY2(difference.isNull(), qPrintable(name + ": " + describe(difference)));
}

// The page's bar stands whole in the window, on the screen, wherever the page is scrolled.
void TestScreenFit::checkPage(QWidget *page, const QString &name)
{
    QScrollBar *scrolled = pageScrollBar(*window);
    for (const int value : {scrolled->minimum(), scrolled->maximum()}) {
        scrolled->setValue(value);
        QFrame *bar = navigationBarOf(page);
        QVERIFY(bar);
        const QRect barInWindow(bar->mapTo(window.get(), QPoint(0, 0)), bar->size());
        QVERIFY2(pageView(*window).contains(barInWindow),
                 qPrintable(QStringLiteral("%1: the bar at %2 is outside the window")
                                .arg(name)
                                .arg(barInWindow.y())));
        checkInsideScreen(name + (value ? "-scrolled" : ""));
    }
    overflowing += captionsThatDoNotFit(page);
}

void TestScreenFit::wholeWindowLiesInsideTheScreen_data()
{
    QTest::addColumn<int>("language");
    QTest::newRow("English") << int(Translation::English);
    QTest::newRow("French") << int(Translation::French);
    QTest::newRow("Spanish") << int(Translation::Spanish);
}

// The member goes round the pages by the bar at the window's bottom edge.
void TestScreenFit::wholeWindowLiesInsideTheScreen()
{
    QFETCH(int, language);
    showSignedIn(language);
    const QString tag = QString::fromLatin1(QTest::currentDataTag());
    auto *homePage = window->findChild<MainForm *>();
    // Latency sweeps reorder the cards; compared once they are all in.
    QTest::qWait(1500);
    checkPage(homePage, tag + "-home");

    pressNavigationItem(*window, homePage, NavigationBar::Servers);
    auto *servers = window->findChild<ServersWindow *>();
    QTRY_VERIFY(servers && servers->isVisible());
    checkPage(servers, tag + "-servers");

    pressNavigationItem(*window, servers, NavigationBar::Settings);
    auto *settings = window->findChild<SettingsWindow *>();
    QTRY_VERIFY(settings && settings->isVisible());
    QVERIFY(!servers->isVisible());
    checkPage(settings, tag + "-settings");

    pressNavigationItem(*window, settings, NavigationBar::Account);
    auto *account = window->findChild<AccountWindow *>();
    QTRY_VERIFY(account && account->isVisible());
    checkPage(account, tag + "-account");

    pressNavigationItem(*window, account, NavigationBar::Home);
    QTRY_VERIFY(!account->isVisible());
    checkInsideScreen(tag + "-home-again");

    overflowing.removeDuplicates();
    QVERIFY2(overflowing.isEmpty(), qPrintable(overflowing.join(" | ")));
}

// Each control Tab reaches is scrolled into the part of the window the bar leaves free.
void TestScreenFit::tabBringsEveryControlIntoView()
{
    showSignedIn(Translation::English);
    window->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(window.get()));
    auto *homePage = window->findChild<MainForm *>();
    QMetaObject::invokeMethod(homePage, "on_pushButtonSettingsNav_clicked");
    auto *settings = window->findChild<SettingsWindow *>();
    QTRY_VERIFY(settings && settings->isVisible());

    for (QWidget *page : {static_cast<QWidget *>(settings), static_cast<QWidget *>(homePage)}) {
        if (page == homePage)
            settings->close();
        QTRY_VERIFY(page->isAncestorOf(QApplication::focusWidget()));
        QWidget *first = QApplication::focusWidget();
        for (int step = 0; step < 60; ++step) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            QWidget *focused = QApplication::focusWidget();
            const QString name = focused->objectName();
            const QRect inWindow(focused->mapTo(window.get(), QPoint(0, 0)), focused->size());
            const QRect view = pageView(*window);
            if (NavigationBar::isPinned(focused)) {
                QVERIFY2(view.contains(inWindow), qPrintable(name));
            } else {
                const int barTop = navigationBarOf(page)->mapTo(window.get(), QPoint(0, 0)).y();
                // A control taller than the room above the bar shows from its top.
                const bool taller = inWindow.height() >= barTop - view.top() - 12;
                QVERIFY2(inWindow.top() >= view.top() &&
                             (taller ? inWindow.top() : inWindow.bottom()) < barTop,
                         qPrintable(name + " is out of view"));
            }
            if (focused == first)
                break;
        }
    }
}

void TestScreenFit::aWindowPlacedOffTheScreenOpensInside()
{
    window = std::make_unique<MainWindow>();
    window->setFitsScreen(true);
    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    window->move(area.right() - 100, area.bottom() - 100);
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window.get()));
    QTRY_VERIFY(area.contains(window->frameGeometry()));
}

void TestScreenFit::theTurningArcsShowAsTheyPaint_data()
{
    QTest::addColumn<int>("state");
    QTest::newRow("idle") << int(ConnectionState::Disconnected);
    QTest::newRow("busy") << int(ConnectionState::Connecting);
}

// After every step of the arcs over a whole turn and more, the busy arcs' restart included, the
// screen shows what a fresh paint of the button's place in the window shows.
void TestScreenFit::theTurningArcsShowAsTheyPaint()
{
    QFETCH(int, state);
    showSignedIn(Translation::English);
    pageScrollBar(*window)->setValue(pageScrollBar(*window)->minimum());
    auto *button = window->findChild<ConnectionAnimation *>();
    QVERIFY(button);
    button->setState(state);
    const QRect place(button->mapTo(window.get(), QPoint(0, 0)), button->size());
    QVERIFY(pageView(*window).contains(place));
    QTest::qWait(150);
    // Only the steps below run from here on: no timer, no answer from the service.
    for (int step = 0; step < 80; ++step) {
        QMetaObject::invokeMethod(button, "slotTimerAlarm");
        QCoreApplication::sendPostedEvents();
        const QString name = QStringLiteral("%1-arcs-%2")
                                 .arg(QString::fromLatin1(QTest::currentDataTag()))
                                 .arg(button->currentAngle());
        const QRect difference = differenceBetweenScreenAndPaintNow(window.get(), place, name);
        QVERIFY2(difference.isNull(), qPrintable(name + ": " + describe(difference)));
    }
}

CORVANE_TEST_MAIN_AS_PROGRAM(TestScreenFit)
#include "TestScreenFit.moc"
