// Renders Corvane's pages to PNG files, so anyone can look at them without a desktop:
// scripts/screenshots writes them under the build folder.

#include "app/Startup.h"
#include "session/Session.h"
#include "i18n/LanguageManager.h"
#include "servers/RecomendedServerItem.h"
#include "servers/ServerListModel.h"
#include "servers/ServersWindow.h"
#include "ui/AccountWindow.h"
#include "ui/LoadingForm.h"
#include "ui/LoginForm.h"
#include "ui/MainForm.h"
#include "ui/MessageForm.h"
#include "ui/SettingsWindow.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QListView>
#include <QPixmap>
#include <QVBoxLayout>

#include <cstdio>

namespace {

// Every page is shot at 411 by 914; the do-while pumps events at least once even with settleMs 0,
// so pending layout and paint work is done before the grab, and longer settles let timers run.
bool save(QWidget &page, const QDir &folder, const QString &name, int settleMs = 0)
{
    page.resize(411, 914);
    page.show();
    QElapsedTimer settling;
    settling.start();
    do
        QApplication::processEvents(QEventLoop::AllEvents, 20);
    while (settling.elapsed() < settleMs);
    const QString path = folder.filePath(name + QStringLiteral(".png"));
    const bool saved = page.grab().save(path);
    // One line for each file, written or not, so a failure shows which page it was.
    std::printf("%s %s\n", saved ? "wrote" : "could not write", qPrintable(path));
    return saved;
}

// Ten fixed rows with ids from 1 in row order; the name is the city, every continent is the same,
// and row 8 (Sao Paulo) has ping 0, which saveCards relies on.
QVector<ServerData> demoServers()
{
    struct Row {
        const char *country;
        const char *code;
        const char *city;
        int ping;
    };
    const Row rows[] = {{"Germany", "DE", "Frankfurt", 24},
                        {"Germany", "DE", "Berlin", 31},
                        {"France", "FR", "Paris", 38},
                        {"Netherlands", "NL", "Amsterdam", 27},
                        {"United Kingdom", "GB", "London", 45},
                        {"Spain", "ES", "Madrid", 120},
                        {"United States", "US", "New York", 190},
                        {"Japan", "JP", "Tokyo", 420},
                        {"Brazil", "BR", "Sao Paulo", 0},
                        {"Australia", "AU", "Sydney", 360}};
    QVector<ServerData> servers;
    int id = 1;
    for (const Row &row : rows) {
        ServerData server;
        server.id = id++;
        server.country = QString::fromLatin1(row.country);
        server.countryCode = QString::fromLatin1(row.code);
        server.city = QString::fromLatin1(row.city);
        server.name = server.city;
        server.continent = QStringLiteral("World");
        server.ping = row.ping;
        servers.append(server);
    }
    return servers;
}

bool saveServersWindow(const QDir &folder, LanguageManager &languages)
{
    bool ok = true;
    QWidget host;
    host.resize(411, 914);
    // The window and model are owned through their parents and go when host goes at the end of
    // this function.
    auto *window = new ServersWindow(&host);
    auto *model = new ServerListModel(demoServers(), window);
    window->setModel(model);
    window->setLanguageManager(&languages);
    ok &= save(host, folder, QStringLiteral("servers-all"));
    auto *view = window->findChild<QListView *>(QStringLiteral("listViewServers"));
    // Emitting entered for row 1 stands in for the mouse over that row, as no real pointer is
    // used.
    emit view->entered(model->index(1, 0));
    ok &= save(host, folder, QStringLiteral("servers-row-under-mouse"));
    // The filter is set on the model and the same text in the field, so the shot shows both the
    // list and the search box matching.
    model->setSearchText(QStringLiteral("an"));
    window->findChild<QLineEdit *>(QStringLiteral("lineEditSearch"))->setText(QStringLiteral("an"));
    ok &= save(host, folder, QStringLiteral("servers-search"));
    return ok;
}

// Five cards, one for each ping in the list; ping 0 takes row 8 and every other value takes row 0
// with its ping overwritten. A single event pass comes before the grab.
bool saveCards(const QDir &folder, LanguageManager &languages)
{
    QWidget page;
    page.setStyleSheet(QStringLiteral("background: #F2F6FA;"));
    auto *layout = new QVBoxLayout(&page);
    for (const int ping : {35, 140, 260, 900, 0}) {
        auto *card = new RecomendedServerItem(&page);
        card->setLanguageManager(&languages);
        ServerData server = demoServers().at(ping == 0 ? 8 : 0);
        server.ping = ping;
        card->setServer(server);
        layout->addWidget(card);
    }
    page.resize(411, 420);
    page.show();
    QApplication::processEvents();
    const QString path = folder.filePath(QStringLiteral("cards.png"));
    const bool saved = page.grab().save(path);
    std::printf("%s %s\n", saved ? "wrote" : "could not write", qPrintable(path));
    return saved;
}

bool saveSettingsAndAccount(const QDir &folder, LanguageManager &languages)
{
    bool ok = true;
    for (const auto language : {Translation::English, Translation::French}) {
        // Each language's pages are made after the switch, so they are built in that language.
        languages.languageChanged(language);
        const QString suffix =
            language == Translation::French ? QStringLiteral("fr") : QStringLiteral("en");
        QWidget settingsHost;
        auto *settings = new SettingsWindow(&settingsHost);
        settings->setLanguageManager(&languages);
        ok &= save(settingsHost, folder, QStringLiteral("settings-") + suffix);
        QWidget accountHost;
        auto *account = new AccountWindow(&accountHost);
        account->setLanguageManager(&languages);
        ok &= save(accountHost, folder, QStringLiteral("account-") + suffix);
    }
    // Left in English so the pages rendered after this one start from English too.
    languages.languageChanged(Translation::English);
    return ok;
}

// A fresh Session and MainForm for each language; states 0 to 4 are set through the form's slots
// by name, so stateNames must follow the order of the values that setVpnConnectionState takes.
bool saveHomeStates(const QDir &folder, LanguageManager &languages)
{
    bool ok = true;
    const char *const stateNames[] = {"connected", "disconnected", "connecting", "disconnecting",
                                      "error"};
    for (const auto language : {Translation::English, Translation::Spanish}) {
        languages.languageChanged(language);
        Session session;
        MainForm home(&session);
        home.setLanguageManager(&languages);
        home.session()->setServers(demoServers());
        // The removal that choosing the first location starts reports back before the states.
        QElapsedTimer settling;
        settling.start();
        while (settling.elapsed() < 300)
            QApplication::processEvents(QEventLoop::AllEvents, 20);
        for (int state = 0; state < 5; ++state) {
            QMetaObject::invokeMethod(&home, "setVpnConnectionState", Q_ARG(int, state));
            // Only the first state gets a connection time, 3723, before its shot.
            if (state == 0)
                QMetaObject::invokeMethod(&home, "updateConnectionTime", Q_ARG(int, 3723));
            const QString suffix =
                language == Translation::Spanish ? QStringLiteral("es") : QStringLiteral("en");
            ok &= save(home, folder,
                       QStringLiteral("home-%1-%2").arg(QLatin1String(stateNames[state]), suffix),
                       200);
        }
    }
    languages.languageChanged(Translation::English);
    return ok;
}

} // namespace

// The output folder is the first argument, else "screenshots" under the working folder; ok
// collects every page's result with &=, so a failed page does not stop the rest and the exit code
// is 1 if any file was not written.
int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    initResourceTree();
    installApplicationFont();
    const QDir folder(argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("screenshots"));
    QDir().mkpath(folder.path());

    bool ok = true;
    LoadingForm loading;
    // The loading page gets 400 ms of events before its shot.
    ok &= save(loading, folder, QStringLiteral("loading"), 400);

    LoginForm emptyLogin;
    ok &= save(emptyLogin, folder, QStringLiteral("login-empty"));

    LoginForm failedLogin;
    failedLogin.setCredentials(QStringLiteral("member@corvane.test"),
                               QStringLiteral("wrong-password"));
    failedLogin.showError(QStringLiteral("Your email / password is incorrect."));
    ok &= save(failedLogin, folder, QStringLiteral("login-error"));

    MessageForm message;
    message.setMessage(QStringLiteral("Your subscription is inactive."),
                       QStringLiteral("Manage Account"), true,
                       AppStyleUtil::ApplicationForm::LoginPage);
    ok &= save(message, folder, QStringLiteral("message"));

    // One LanguageManager serves every later page; each function that changes language puts
    // English back before returning.
    LanguageManager languages;
    ok &= saveServersWindow(folder, languages);
    ok &= saveCards(folder, languages);
    ok &= saveSettingsAndAccount(folder, languages);
    ok &= saveHomeStates(folder, languages);
    return ok ? 0 : 1;
}
