/*
 * The main window's side of sign-in: it hands the member's requests and the network's replies on
 * to the SignInController, and turns the controller's signals into what the pages show. Pages,
 * stored credentials, language, login errors and failures all follow the controller's signals, so
 * the window keeps no sign-in state of its own. followSignIn must run once the controller and the
 * login form exist.
 */
#include "app/MainWindow.h"

#include "controllers/SignInController.h"
#include "i18n/LanguageManager.h"
#include "storage/AppSettings.h"
#include "ui/LoginForm.h"
#include "ui/MainForm.h"
#include "ui/MessageForm.h"

#include <QStackedWidget>

#include <utility>

using AppStyleUtil::ApplicationForm::Form;

// The rule for a well-formed address is the controller's alone, so the form and the controller
// cannot disagree.
bool MainWindow::isValidEmail(const QString &email)
{
    return SignInController::isValidEmail(email);
}

// The pages show what the sign-in decides.
void MainWindow::followSignIn()
{
    // Both signIn and widgetLogin must already be set, since every connection here uses one of
    // them as sender or receiver.
    connect(signIn, &SignInController::pageWanted, this, &MainWindow::showForm);
    connect(signIn, &SignInController::storedLanguageWanted, this,
            &MainWindow::applyStoredLanguage);
    connect(signIn, &SignInController::credentialsRestored, this,
            [this](const QString &email, const QString &password, bool remember) {
                widgetLogin->setCredentials(email, password);
                widgetLogin->setRememberPassword(remember);
            });
    // A malformed email gets the same words as a wrong password.
    connect(signIn, &SignInController::invalidEmailGiven, this, [this] {
        widgetLogin->showError(text("auth.invalidLogin", "Your email / password is incorrect."));
    });
    connect(signIn, &SignInController::loginRefused, widgetLogin, &LoginForm::showError);
    connect(signIn, &SignInController::loginErrorCleared, widgetLogin, &LoginForm::clearError);
    connect(signIn, &SignInController::rememberProblem, widgetLogin,
            &LoginForm::setRememberProblem);
    connect(signIn, &SignInController::failed, this, &MainWindow::showSignInFailure);
}

void MainWindow::setJwtRefreshInterval(int milliseconds)
{
    signIn->setRenewalInterval(milliseconds);
}

void MainWindow::applyStoredLanguage()
{
    // Any stored value other than the three languages handled here is replaced by English and
    // written back, so the next start reads a valid one.
    int language = AppSettings::value(AppSettings::Language).toInt();
    if (language != Translation::English && language != Translation::Spanish &&
        language != Translation::French) {
        language = Translation::English;
        AppSettings::setValue(AppSettings::Language, language);
    }
    languageManager->languageChanged(Translation::Language(language));
    // Told once, in the member's language.
    if (std::exchange(earlierRunLeftToTell, false))
        notifyEarlierRunLeft();
}

void MainWindow::showSignInFailure(SignInController::Failure failure, const QString &message)
{
    // Each failure picks the message, the button's text, a flag and the page the button leads to.
    // Service unavailable uses its own fixed text and returns to the loading page, the other two
    // show the controller's message and return to the login page, and only an inactive
    // subscription passes true.
    switch (failure) {
    case SignInController::Failure::ServiceUnavailable:
        widgetMessage->setMessage(
            text("auth.serviceunaviable", "Service unavailable. Try again later."),
            text("auth.tryagain", "Try again"), false, Form::LoadingPage);
        return;
    case SignInController::Failure::InactiveSubscription:
        widgetMessage->setMessage(message, text("settings.manageAccount", "Manage Account"), true,
                                  Form::LoginPage);
        return;
    case SignInController::Failure::RequestFailed:
        widgetMessage->setMessage(message, text("auth.tryagain", "Try again"), false,
                                  Form::LoginPage);
        return;
    }
}

void MainWindow::loginRequest(QString email, QString password)
{
    // The remember choice is read from the form at the moment of the request, not when the reply
    // comes.
    signIn->signIn(email, password, widgetLogin->isRememberPassword());
}

void MainWindow::subscriptionRequest()
{
    signIn->askAgain(SignInController::Step::Subscription);
}

void MainWindow::allServersRequest()
{
    signIn->askAgain(SignInController::Step::Servers);
}

void MainWindow::favoriteServersRequest()
{
    signIn->askAgain(SignInController::Step::Favourites);
}

void MainWindow::processServerData(QVector<ServerData> serversData)
{
    signIn->serversReceived(serversData);
}

void MainWindow::processFavoriteServersData(QVector<int> favoriteServersIds)
{
    signIn->favouritesReceived(favoriteServersIds);
}

void MainWindow::updateJwt()
{
    signIn->renewSession();
}

// Logging out empties the form's email and password and unticks remember, so the next member
// starts from a blank login.
void MainWindow::processLogOut()
{
    trayIcon->hide();
    widgetLogin->setCredentials(QString(), QString());
    widgetLogin->setRememberPassword(false);
}
