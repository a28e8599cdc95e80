#include "app/MainWindow.h"

#include "widgets/NavigationBar.h"

#include <QFrame>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QStackedWidget>
#include <QWindow>

namespace {

// Room left between a control the keyboard reached and the edge it was scrolled to.
const int focusMargin = 12;
const int scrollBarWidth = 6;

// Where the page's navigation bar begins in the scroller's view, or the view's bottom edge on a
// page without one.
int topOfNavigationBar(const QWidget *page, const QWidget *view)
{
    for (const QFrame *bar : page->findChildren<QFrame *>(QStringLiteral("frameBottomNav"))) {
        if (bar->isVisibleTo(page))
            return bar->mapTo(view, QPoint(0, 0)).y();
    }
    return view->height();
}

} // namespace

QWidget *MainWindow::buildPageScroller(QWidget *parent)
{
    pageScroller = new QScrollArea(parent);
    pageScroller->setObjectName(QStringLiteral("pageScroller"));
    pageScroller->setFrameShape(QFrame::NoFrame);
    pageScroller->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The window's own slim bar stands over the pages instead: the pages keep their width.
    pageScroller->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    pageScroller->setStyleSheet(
        QStringLiteral("QScrollArea#pageScroller { background: transparent; border: 0; }"));
    pageScroller->viewport()->setAutoFillBackground(false);

    stackedWidget = new QStackedWidget;
    stackedWidget->setObjectName(QStringLiteral("stackedWidget"));
    stackedWidget->setFixedSize(windowWidth, windowHeight);
    pageScroller->setWidget(stackedWidget);

    pageScrollBar = new QScrollBar(Qt::Vertical, parent);
    pageScrollBar->setObjectName(QStringLiteral("pageScrollBar"));
    pageScrollBar->setFocusPolicy(Qt::NoFocus);
    pageScrollBar->setStyleSheet(QStringLiteral(
        "QScrollBar:vertical { background: transparent; width: 6px; margin: 0; }"
        "QScrollBar::handle:vertical { background: rgba(110, 118, 131, 110); border-radius: 3px;"
        " min-height: 32px; }"
        "QScrollBar::add-line:vertical, QScrollBar::sub-line:vertical { height: 0; }"
        "QScrollBar::add-page:vertical, QScrollBar::sub-page:vertical { background: none; }"));
    pageScrollBar->hide();

    QScrollBar *scrolled = pageScroller->verticalScrollBar();
    connect(scrolled, &QScrollBar::rangeChanged, this, [this](int minimum, int maximum) {
        pageScrollBar->setRange(minimum, maximum);
        pageScrollBar->setPageStep(pageScroller->viewport()->height());
        pageScrollBar->setVisible(maximum > 0);
        liftNavigationBars();
    });
    connect(scrolled, &QScrollBar::valueChanged, pageScrollBar, &QScrollBar::setValue);
    connect(scrolled, &QScrollBar::valueChanged, this, &MainWindow::liftNavigationBars);
    connect(pageScrollBar, &QScrollBar::valueChanged, scrolled, &QScrollBar::setValue);
    return pageScroller;
}

void MainWindow::setFitsScreen(bool fits)
{
    fitsScreen = fits;
    if (fits && isVisible())
        fitScreen();
}

void MainWindow::setWindowHeight(int height)
{
    setFixedSize(windowWidth, qBound(1, height, windowHeight));
    applyWindowShape();
    pageScrollBar->setGeometry(windowWidth - scrollBarWidth - 3, 48, scrollBarWidth,
                               qMax(0, this->height() - 48 - 24));
    pageScrollBar->raise();
}

void MainWindow::showEvent(QShowEvent *event)
{
    QMainWindow::showEvent(event);
    if (!fitsScreen)
        return;
    connect(windowHandle(), &QWindow::screenChanged, this, &MainWindow::fitScreen,
            Qt::UniqueConnection);
    fitScreen();
}

void MainWindow::fitScreen()
{
    QScreen *current = screen();
    if (!current)
        return;
    connect(current, &QScreen::availableGeometryChanged, this, &MainWindow::fitScreen,
            Qt::UniqueConnection);
    const QRect area = current->availableGeometry();
    setWindowHeight(qMin(int(windowHeight), area.height()));

    // A window never placed opens in the middle of the area; one placed stays as near as it can.
    QPoint place = testAttribute(Qt::WA_Moved) ? pos() : area.center() - rect().center();
    place.setX(qBound(area.left(), place.x(), area.right() + 1 - width()));
    place.setY(qBound(area.top(), place.y(), area.bottom() + 1 - height()));
    if (place != pos())
        move(place);
}

void MainWindow::liftNavigationBars()
{
    QScrollBar *scrolled = pageScroller->verticalScrollBar();
    const int lift = scrolled->maximum() - scrolled->value();
    for (QFrame *bar : stackedWidget->findChildren<QFrame *>(QStringLiteral("frameBottomNav")))
        NavigationBar::setLift(bar->parentWidget(), lift);
}

// A control the keyboard reaches is scrolled into the part of the window the bar leaves free;
// one clicked is where the member sees it already.
void MainWindow::keepInView(QWidget *focused, Qt::FocusReason reason)
{
    if (reason == Qt::MouseFocusReason || !stackedWidget->isAncestorOf(focused) ||
        NavigationBar::isPinned(focused))
        return;
    QWidget *view = pageScroller->viewport();
    const QRect area(focused->mapTo(view, QPoint(0, 0)), focused->size());
    const int visibleBottom = topOfNavigationBar(stackedWidget->currentWidget(), view);
    QScrollBar *scrolled = pageScroller->verticalScrollBar();
    // A control taller than what the window shows is scrolled to its top.
    if (area.top() < 0 || area.height() >= visibleBottom - focusMargin)
        scrolled->setValue(scrolled->value() + area.top() - focusMargin);
    else if (area.bottom() >= visibleBottom)
        scrolled->setValue(scrolled->value() + area.bottom() - visibleBottom + focusMargin);
}
