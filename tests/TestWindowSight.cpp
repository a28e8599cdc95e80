// A window nobody can see wakes nothing that only draws: on a real X server with a window
// manager, the connect button's window minimised, hidden, covered by another window or by a screen
// locker gets no paint for two seconds, and the arcs turn again once it shows.

#include "platform/WindowSight.h"
#include "types/ConnectionState.h"
#include "ui/ConnectionAnimation.h"

#include <QScreen>
#include <QSignalSpy>
#include <QTest>
#include <QWidget>

namespace {

class PaintCounter final : public QObject {
public:
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::Paint)
            ++paints;
        return false;
    }

    int paints = 0;
};

enum class OutOfSight { Minimised, Hidden, CoveredByAnotherWindow, CoveredByScreenLocker };

} // namespace

Q_DECLARE_METATYPE(OutOfSight)

class TestWindowSight : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void aWindowOutOfSightPaintsNothing_data();
    void aWindowOutOfSightPaintsNothing();
    void aPartlyCoveredWindowKeepsTurning();

private:
    void showAnimating();
    void verifyNoPaintFor(int milliseconds);
    void verifyAnimatingAgain();

    QWidget *window = nullptr;
    ConnectionAnimation *button = nullptr;
    PaintCounter counter;
};

void TestWindowSight::init()
{
    // The client's own kind of window: frameless and translucent.
    window = new QWidget;
    window->setWindowFlags(Qt::FramelessWindowHint);
    window->setAttribute(Qt::WA_TranslucentBackground);
    window->setGeometry(100, 100, 411, 500);
    button = new ConnectionAnimation(window);
    button->setGeometry(82, 124, 246, 246);
    button->setState(ConnectionState::Disconnected);
    button->installEventFilter(&counter);
}

void TestWindowSight::cleanup()
{
    delete window;
}

void TestWindowSight::showAnimating()
{
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window));
    QTRY_VERIFY(button->isAnimating());
    counter.paints = 0;
    QTRY_VERIFY(counter.paints > 2);
}

void TestWindowSight::verifyNoPaintFor(int milliseconds)
{
    QTRY_VERIFY(!WindowSight::of(window)->canBeSeen());
    QVERIFY(!button->isAnimating());
    // A paint already queued when the window went out of sight may still come.
    QTest::qWait(100);
    counter.paints = 0;
    QTest::qWait(milliseconds);
    QCOMPARE(counter.paints, 0);
}

void TestWindowSight::verifyAnimatingAgain()
{
    QTRY_VERIFY(WindowSight::of(window)->canBeSeen());
    QTRY_VERIFY(button->isAnimating());
    counter.paints = 0;
    QTRY_VERIFY(counter.paints > 2);
}

void TestWindowSight::aWindowOutOfSightPaintsNothing_data()
{
    QTest::addColumn<OutOfSight>("outOfSight");
    QTest::newRow("minimised") << OutOfSight::Minimised;
    QTest::newRow("hidden") << OutOfSight::Hidden;
    QTest::newRow("covered by another window") << OutOfSight::CoveredByAnotherWindow;
    QTest::newRow("covered by a screen locker") << OutOfSight::CoveredByScreenLocker;
}

void TestWindowSight::aWindowOutOfSightPaintsNothing()
{
    QFETCH(OutOfSight, outOfSight);
    showAnimating();
    QWidget cover;
    switch (outOfSight) {
    case OutOfSight::Minimised:
        window->showMinimized();
        break;
    case OutOfSight::Hidden:
        window->hide();
        break;
    case OutOfSight::CoveredByAnotherWindow:
        cover.setGeometry(window->frameGeometry().adjusted(-20, -20, 20, 20));
        cover.show();
        cover.activateWindow();
        break;
    case OutOfSight::CoveredByScreenLocker:
        // A locker is a window the window manager never sees, over the whole screen.
        cover.setWindowFlags(Qt::X11BypassWindowManagerHint | Qt::FramelessWindowHint);
        cover.setGeometry(window->screen()->geometry());
        cover.show();
        break;
    }
    verifyNoPaintFor(2000);
    cover.hide();
    window->showNormal();
    window->activateWindow();
    verifyAnimatingAgain();
}

void TestWindowSight::aPartlyCoveredWindowKeepsTurning()
{
    showAnimating();
    QWidget cover;
    cover.setGeometry(window->frameGeometry().adjusted(-20, -20, 20, -100));
    cover.show();
    cover.activateWindow();
    QVERIFY(QTest::qWaitForWindowExposed(&cover));
    // Longer than the cover takes to settle on a change of the windows.
    QTest::qWait(500);
    QVERIFY(WindowSight::of(window)->canBeSeen());
    QVERIFY(button->isAnimating());
}

QTEST_MAIN(TestWindowSight)
#include "TestWindowSight.moc"
