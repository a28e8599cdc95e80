/*
 * Builds the main window and wires it up. The constructor uses the given Session or creates one,
 * puts the four forms into a stacked widget inside a page scroller, and gives the frameless window
 * a rounded mask and border. It adds its own minimise and close buttons and connects the forms and
 * the session's controllers to its slots before the sign-in starts. showForm switches pages by
 * using the Form value as the stack index, and decides, for a start in the tray, when the window
 * or the tray icon shows.
 */
#include "app/MainWindow.h"

#include "i18n/LanguageManager.h"
#include "session/Session.h"
#include "storage/AppSettings.h"
#include "types/LogCategories.h"
#include "ui/LoadingForm.h"
#include "ui/LoginForm.h"
#include "ui/MainForm.h"
#include "ui/MessageForm.h"
#include "widgets/Accessibility.h"
#include "widgets/EnterPressesButtons.h"
#include "widgets/FocusRing.h"
#include "widgets/IconPainter.h"
#include "widgets/PageWarmer.h"

#include <QApplication>
#include <QDebug>
#include <QFrame>
#include <QGridLayout>
#include <QIcon>
#include <QPainterPath>
#include <QPushButton>
#include <QRegion>
#include <QScrollArea>
#include <QScrollBar>
#include <QStackedWidget>

namespace {

void addPage(QStackedWidget *stack, const QString &name, QWidget *content)
{
    // Each form gets a wrapper page, named so the stylesheet below reaches that page alone.
    auto *page = new QWidget(stack);
    page->setObjectName(name);
    // The page's own background only: unscoped, it would give every label on it a white box.
    page->setStyleSheet(QStringLiteral("#%1 { background-color: rgb(255, 255, 255); }").arg(name));
    auto *layout = new QGridLayout(page);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(content);
    stack->addWidget(page);
}

} // namespace

MainWindow::MainWindow(QWidget *parent)
    : MainWindow(nullptr, parent)
{}

MainWindow::MainWindow(Session *clientSession, QWidget *parent)
    : QMainWindow(parent)
    , session(clientSession ? clientSession : new Session(this))
    , signIn(session->signIn())
    , earlierRunLeftToTell(session->foundWhatAnEarlierRunLeft())
{
    // Registers Form under this name with Qt's meta-type system, which queued and name-based
    // signal connections need.
    qRegisterMetaType<AppStyleUtil::ApplicationForm::Form>("AppStyleUtil::ApplicationForm::Form");
    Accessibility::install();
    new FocusRing(this);
    new EnterPressesButtons(this);
    // Comes before setWindowHeight and addWindowControls, which place the page scroll bar and
    // buttons over the central widget built here.
    buildInterface();
    setWindowFlags(windowFlags() | Qt::FramelessWindowHint | Qt::NoDropShadowWindowHint);
    setWindowHeight(windowHeight);
    addWindowControls();
    setWindowTitle(QStringLiteral("Corvane"));
    connectForms();
    createTray();
    createLanguages();
    followSignIn();

    connect(qApp, &QCoreApplication::aboutToQuit, this, &MainWindow::shutDown);
    // Application-wide, so presses, moves and focus changes of every widget, in this window or any
    // it owns, reach eventFilter for dragging and scrolling.
    qApp->installEventFilter(this);
    // Last, so every signal the sign-in sends finds its connections and the languages in place.
    signIn->start();
}

void MainWindow::buildInterface()
{
    setWindowIcon(QIcon(QStringLiteral(":/images/windowIcon.png")));

    auto *centralwidget = new QWidget(this);
    centralwidget->setObjectName(QStringLiteral("centralwidget"));
    auto *gridLayout = new QGridLayout(centralwidget);
    gridLayout->setObjectName(QStringLiteral("gridLayout"));
    gridLayout->setContentsMargins(0, 0, 0, 0);
    gridLayout->addWidget(buildPageScroller(centralwidget));
    setCentralWidget(centralwidget);

    widgetLoading = new LoadingForm;
    widgetLoading->setObjectName(QStringLiteral("widgetLoading"));
    widgetMessage = new MessageForm;
    widgetMessage->setObjectName(QStringLiteral("widgetMessage"));
    widgetLogin = new LoginForm;
    widgetLogin->setObjectName(QStringLiteral("widgetLogin"));
    widgetMain = new MainForm(session);
    widgetMain->setObjectName(QStringLiteral("widgetMain"));
    // Pages are added in this order, so each one's index in the stack matches the Form value
    // showForm passes to setCurrentIndex.
    addPage(stackedWidget, QStringLiteral("pageLoading"), widgetLoading);
    addPage(stackedWidget, QStringLiteral("pageMessage"), widgetMessage);
    addPage(stackedWidget, QStringLiteral("pageLogin"), widgetLogin);
    addPage(stackedWidget, QStringLiteral("pageMain"), widgetMain);
    // The home page is first shown as the sign-in ends, to a member waiting for it: drawn once
    // beforehand, while the login page is up, it then takes a frame.
    PageWarmer::warm(widgetMain);
}

void MainWindow::applyWindowShape()
{
    QPainterPath path;
    // The mask clips the window to the rounded rectangle, with the radius in pixels; the border
    // frame below, with the same 18 px radius, outlines it.
    path.addRoundedRect(rect(), cornerRadius, cornerRadius, Qt::AbsoluteSize);
    setMask(QRegion(path.toFillPolygon().toPolygon()));

    // Made once; later calls, after each height change, only resize and raise it.
    if (!border) {
        border = new QFrame(centralWidget());
        border->setObjectName(QStringLiteral("windowLightBorder"));
        border->setStyleSheet(QStringLiteral(
            "background: transparent; border: 1px solid #D9E1EA; border-radius: 18px;"));
        // Lets presses through to the controls and the drag beneath the frame.
        border->setAttribute(Qt::WA_TransparentForMouseEvents);
    }
    border->setGeometry(rect());
    border->raise();
}

// The frameless window's own minimise and close controls, above every page; close is the
// window's close (to the tray while its icon shows, else quit).
void MainWindow::addWindowControls()
{
    // The buttons sit 12 px from the top; close, at x 369 and 28 px wide, ends 14 px from the 411
    // px right edge.
    const auto control = [this](const char *name, int x, int iconKind) {
        auto *button = new QPushButton(centralWidget());
        button->setObjectName(QLatin1String(name));
        button->setGeometry(x, 12, 28, 28);
        button->setCursor(Qt::PointingHandCursor);
        // Reached by Tab but not by a click, so clicking one leaves the focus on the page.
        button->setFocusPolicy(Qt::TabFocus);
        button->setIconSize(QSize(18, 18));
        button->setIcon(
            IconPainter::paint(iconKind, QColor(QStringLiteral("#6E7683")), QSize(18, 18)));
        button->setStyleSheet(QStringLiteral(
            "QPushButton { border: 0; background: transparent; border-radius: 14px; }"
            "QPushButton:hover { background: rgba(0, 0, 0, 18); }"));
        // Raised, since they are made after the page scroller and would otherwise lie under it.
        button->raise();
        return button;
    };
    minimizeButton = control("pushButtonMinimize", 339, IconPainter::Minimize);
    closeButton = control("pushButtonClose", 369, IconPainter::Close);
    connect(minimizeButton, &QPushButton::clicked, this, &QWidget::showMinimized);
    connect(closeButton, &QPushButton::clicked, this, &QWidget::close);
}

void MainWindow::connectForms()
{
    connect(widgetLogin, &LoginForm::logInClicked, this, &MainWindow::loginRequest);
    // The message page's return goes straight to the sign-in controller.
    connect(widgetMessage, &MessageForm::returnToForm, signIn,
            &SignInController::returnFromMessage);
    connect(widgetMain, &MainForm::changeTrayIconState, this, &MainWindow::changeTrayIconState);
    ConnectionController *connection = session->connection();
    connect(connection, &ConnectionController::stateChanged, this, &MainWindow::showTunnelState);
    connect(connection, &ConnectionController::serverAbandoned, this,
            &MainWindow::notifyServerAbandoned);
    connect(session, &Session::loggedOut, this, &MainWindow::processLogOut);
}

void MainWindow::createLanguages()
{
    languageManager = new LanguageManager(this);
    connect(languageManager, &LanguageManager::translate, this, &MainWindow::translate);
    widgetLogin->setLanguageManager(languageManager);
    session->setLanguageManager(languageManager);
    widgetMain->setLanguageManager(languageManager);
    // A block that failed while the window was being built is told now, in the member's language.
    notifyBlockFault(session->connection()->published().blockFault);
}

QString MainWindow::text(const char *key, const char *english) const
{
    // The English fallback is taken as UTF-8, the key as Latin-1.
    return textWithFallback(languageManager, QString::fromLatin1(key), QString::fromUtf8(english));
}

void MainWindow::start(bool hidden)
{
    // A hidden start counts only with the tray icon switched on; otherwise the window shows as in
    // a normal start.
    startedInTray = hidden && AppSettings::switchState(AppSettings::TrayIcon);
    if (!startedInTray) {
        show();
        return;
    }
    // The window stays hidden; showForm brings it up for a page the member must answer.
    trayIcon->show();
}

void MainWindow::bringToFront()
{
    qCDebug(lcApp) << "A second launch asked for the window";
    showWindow();
}

void MainWindow::showWindow()
{
    // Clears only the minimised bit, so a maximised or full-screen state is kept.
    setWindowState(windowState() & ~Qt::WindowMinimized);
    show();
    raise();
    activateWindow();
}

void MainWindow::showForm(AppStyleUtil::ApplicationForm::Form form)
{
    using AppStyleUtil::ApplicationForm::Form;
    // Started in the tray: the icon stays while signing in, and a page the member must answer
    // brings the window up.
    const bool waitingInTray = startedInTray && !isVisible();
    // Started hidden, the loading page keeps only the icon; a login or message page shows the
    // window and the next line hides the icon.
    if (waitingInTray && (form == Form::LoginPage || form == Form::MessagePage))
        show();
    if (!(waitingInTray && form == Form::LoadingPage))
        trayIcon->hide();
    // The home page resets its view and brings the tray icon back where the setting asks for it.
    if (form == AppStyleUtil::ApplicationForm::MainPage) {
        widgetMain->resetView();
        if (AppSettings::switchState(AppSettings::TrayIcon))
            trayIcon->show();
    }
    stackedWidget->setCurrentIndex(form);
}
