#pragma once

#include "app/MainWindow.h"

#include <QEventLoop>
#include <QLineEdit>
#include <QPushButton>
#include <QStackedWidget>
#include <QTimer>
#include <QtTest>

// Drives the real main window as a member does: through its pages' own widgets.

// Waits in a plain event loop, looking every millisecond. QTest::qWaitFor sleeps up to 10 ms
// between its looks, with the GUI thread held: a measure of the program's stalls would count
// that sleep as the program's own.
template <typename Predicate> bool waitInEventLoop(Predicate predicate, int timeoutMs)
{
    if (predicate())
        return true;
    QEventLoop loop;
    QTimer look;
    look.setInterval(1);
    QObject::connect(&look, &QTimer::timeout, &loop, [&] {
        if (predicate())
            loop.quit();
    });
    QTimer::singleShot(timeoutMs, &loop, &QEventLoop::quit);
    look.start();
    loop.exec();
    return predicate();
}

inline QString currentPage(const MainWindow &window)
{
    return window.findChild<QStackedWidget *>("stackedWidget")->currentWidget()->objectName();
}

// Types the e-mail and password into the login page and signs in; true once the home page shows.
inline bool signInThroughLoginPage(MainWindow &window, const QString &email,
                                   const QString &password)
{
    if (!waitInEventLoop([&] { return currentPage(window) == QStringLiteral("pageLogin"); }, 10000))
        return false;
    for (const char *field : {"lineEditEmail", "lineEditPassword"})
        window.findChild<QLineEdit *>(field)->clear();
    QTest::keyClicks(window.findChild<QLineEdit *>("lineEditEmail"), email);
    QTest::keyClicks(window.findChild<QLineEdit *>("lineEditPassword"), password);
    QTest::mouseClick(window.findChild<QPushButton *>("pushButtonLogIn"), Qt::LeftButton);
    return waitInEventLoop([&] { return currentPage(window) == QStringLiteral("pageMain"); },
                           10000);
}

// Waits for the connect button to take a click, then clicks it.
inline bool clickConnectButton(MainWindow &window)
{
    auto *button = window.findChild<QPushButton *>("pushButtonChangeConnectionState");
    if (!waitInEventLoop([button] { return button->isEnabled(); }, 10000))
        return false;
    QTest::mouseClick(button, Qt::LeftButton);
    return true;
}
