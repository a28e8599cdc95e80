#include "app/MainWindow.h"

#include "controllers/ConnectionController.h"
#include "session/Session.h"

#include "platform/DesktopNotification.h"
#include "storage/AppSettings.h"
#include "types/LogCategories.h"
#include "ui/MainForm.h"
#include "ui/TunnelStatePresentation.h"

#include <QAction>
#include <QCloseEvent>
#include <QDebug>
#include <QIcon>
#include <QMenu>
#include <QPushButton>

namespace {

const int notificationMs = 10000;

namespace Presentation = TunnelStatePresentation;

} // namespace

void MainWindow::createTray()
{
    trayIcon = new QSystemTrayIcon(QIcon(QStringLiteral(":/images/windowIcon.png")), this);
    closeAction = new QAction(QStringLiteral("Close application"), this);
    statusAction = new QAction(this);
    statusAction->setEnabled(false);
    connectAction = new QAction(this);
    showAction = new QAction(QStringLiteral("Show"), this);
    trayMenu = new QMenu(this);
    trayMenu->addAction(statusAction);
    trayMenu->addAction(connectAction);
    trayMenu->addSeparator();
    trayMenu->addAction(showAction);
    trayMenu->addAction(closeAction);
    trayIcon->setContextMenu(trayMenu);
    trayIcon->hide();

    connect(trayIcon, &QSystemTrayIcon::activated, this, &MainWindow::trayIconDoubleClicked);
    connect(closeAction, &QAction::triggered, this, &MainWindow::closeFromTrayMenu);
    connect(connectAction, &QAction::triggered, widgetMain,
            &MainForm::trayIconChangeConnectionStateCLicked);
    connect(showAction, &QAction::triggered, this, &MainWindow::showWindow);
}

void MainWindow::trayIconDoubleClicked(QSystemTrayIcon::ActivationReason reason)
{
    if (reason == QSystemTrayIcon::DoubleClick)
        showWindow();
}

void MainWindow::closeFromTrayMenu()
{
    trayIcon->hide();
    close();
}

void MainWindow::changeTrayIconState(bool isEnabled)
{
    trayIcon->setVisible(isEnabled);
}

void MainWindow::connectionStateChanged(int state)
{
    connectionState = state;
    presentConnectionState(session->connection()->published());
}

void MainWindow::showTunnelState(const TunnelState &now, const TunnelState &before)
{
    connectionState = int(now.kind);
    presentConnectionState(now);
    const Presentation::Words news = Presentation::notification(now, before);
    if (!news.isEmpty())
        notify(Presentation::say(languageManager, news, now.server.name), WithTrayIcon);
    if (now.blockFault != before.blockFault)
        notifyBlockFault(now.blockFault);
}

void MainWindow::translate()
{
    closeAction->setText(text("tray.exit", "Exit"));
    showAction->setText(text("tray.show", "Show"));
    minimizeButton->setToolTip(text("window.minimize", "Minimize"));
    minimizeButton->setAccessibleName(minimizeButton->toolTip());
    closeButton->setToolTip(text("window.close", "Close"));
    closeButton->setAccessibleName(closeButton->toolTip());
    // A new language re-labels the menu; it is no news for a notification.
    presentConnectionState(session->connection()->published());
}

void MainWindow::presentConnectionState(const TunnelState &state)
{
    const QString name = state.server.name;
    const Presentation::Words status = Presentation::trayStatus(state);
    statusAction->setText(status.isEmpty() ? name
                                           : Presentation::say(languageManager, status, name));
    const Presentation::TrayAction action = Presentation::trayConnectAction(state);
    connectAction->setEnabled(action.enabled);
    connectAction->setText(Presentation::say(languageManager, action.words));
}

void MainWindow::notifyServerAbandoned(const QString &from, const QString &to)
{
    notify(text("tray.serverAbandoned", "%1 stopped answering: connecting to %2").arg(from, to),
           WithTrayIcon);
}

// Every way out comes here once: the window closed, the tray's quit, the application reset, a
// termination signal.
void MainWindow::shutDown()
{
    if (shutDownDone)
        return;
    shutDownDone = true;
    qCDebug(lcApp) << "Quitting";
    session->shutDown(quitNoticeTimeoutMs);
}

void MainWindow::notifyEarlierRunLeft()
{
    notify(text("notice.earlierRunLeft", "Corvane's last run did not end cleanly."), Always);
}

// Said whether or not the tray icon shows: the member believes traffic is blocked.
void MainWindow::notifyBlockFault(TunnelState::BlockFault fault)
{
    const Presentation::Words why = Presentation::blockFault(fault);
    if (!why.isEmpty())
        notify(Presentation::say(languageManager, why), Always);
}

// Where the member switched notifications on; news of the connection only while the tray icon
// is there to say it.
void MainWindow::notify(const QString &message, NotifyWhen when)
{
    if (!AppSettings::switchState(AppSettings::Notifications))
        return;
    if (when == WithTrayIcon && !trayIcon->isVisible())
        return;
    Platform::showDesktopNotification(trayIcon, windowTitle(), message, notificationMs);
}

// The catalogues' texts have no placeholder today; one that does gets the window title, and one
// that does not is shown as it is, without Qt's warning about a missing argument.
QString MainWindow::withWindowTitle(const QString &text) const
{
    return text.contains(QLatin1String("%1")) ? text.arg(windowTitle()) : text;
}

void MainWindow::closeEvent(QCloseEvent *event)
{
    if (!trayIcon->isVisible()) {
        shutDown();
        event->accept();
        return;
    }
    event->ignore();
    hide();
    notify(withWindowTitle(text("tray.stillrunning", "Application is still running")), Always);
}
