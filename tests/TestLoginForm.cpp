/*
 * Tests the login form as a widget on its own. Each test gets a freshly shown LoginForm from init
 * and reaches its parts by object name through child. Input arrives as real key and mouse events,
 * the clipboard and the form's public calls. The logInClicked signal, a QSignalSpy and the active
 * popup menu report what happened. URLs the form opens go to a UrlRecorder through
 * QDesktopServices instead of a browser.
 */
#include "app/Startup.h"
#include "i18n/LanguageManager.h"
#include "ui/LoginForm.h"

#include <QApplication>
#include <QClipboard>
#include <QDesktopServices>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QSignalSpy>
#include <QtTest>

// Receives the URLs the form opens, instead of a browser.
class UrlRecorder : public QObject {
    Q_OBJECT
public:
    // Every URL handed to open, in order; init empties it so each test sees only its own.
    QList<QUrl> opened;
public slots:
    // Called by name through QDesktopServices::setUrlHandler, so it must stay a slot with this
    // name taking a const QUrl reference.
    void open(const QUrl &url) { opened << url; }
};

// QtTest runs each private slot as a test: initTestCase once before all of them, init before each,
// and every _data slot feeds rows to the slot of the same name without the suffix.
class TestLoginForm : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();

    void enterInEitherFieldOrTheButtonLogsIn_data();
    void enterInEitherFieldOrTheButtonLogsIn();
    void setCredentialsChecksRememberOnlyWithAPassword();
    void captionTogglesRemember();
    void showPasswordToggles();
    void errorLine();
    void refusalOverPlainHttpFitsTheErrorLine_data();
    void refusalOverPlainHttpFitsTheErrorLine();
    void membersPageLinks();
    void translatesAtOnce();
    void contextMenuEntries_data();
    void contextMenuEntries();
    void controlKeysUseTheClipboard();

private:
    // Finds a descendant of the form by object name; it returns null for a name that is not found.
    template <typename T> T *child(const char *name) const { return form->findChild<T *>(name); }

    // Replaced in init, which destroys the previous test's form before the next one is used.
    std::unique_ptr<LoginForm> form;
    // Must outlive every form, since the URL handler set in initTestCase points at it for the
    // whole run.
    UrlRecorder urls;
};

void TestLoginForm::initTestCase()
{
    initResourceTree();
    // The program's own typeface, whose widths the captions are fitted to.
    QVERIFY(installApplicationFont());
    // Set before any form exists; membersPageLinks expects its URLs under this domain.
    qputenv("CORVANE_BRAND_DOMAIN", "corvane.example");
    // From here on, any https URL opened through QDesktopServices calls urls.open.
    QDesktopServices::setUrlHandler("https", &urls, "open");
}

void TestLoginForm::init()
{
    // A new form for each test, so the remember switch, echo mode and error line never carry over.
    form = std::make_unique<LoginForm>();
    form->show();
    // childAt, isVisible and clicks rely on the window being really mapped.
    QVERIFY(QTest::qWaitForWindowExposed(form.get()));
    QApplication::clipboard()->clear();
    urls.opened.clear();
}

void TestLoginForm::enterInEitherFieldOrTheButtonLogsIn_data()
{
    QTest::addColumn<QString>("trigger");
    QTest::newRow("Enter in e-mail") << "lineEditEmail";
    QTest::newRow("Enter in password") << "lineEditPassword";
    QTest::newRow("button") << "pushButtonLogIn";
}

void TestLoginForm::enterInEitherFieldOrTheButtonLogsIn()
{
    QFETCH(QString, trigger);
    QSignalSpy clicked(form.get(), &LoginForm::logInClicked);
    // The leading blank, the capitals and the inner spaces must reach the signal unchanged, so the
    // form neither trims nor lower-cases what it sends.
    QTest::keyClicks(child<QLineEdit>("lineEditEmail"), " Member@Example.com");
    QTest::keyClicks(child<QLineEdit>("lineEditPassword"), "p a s s");
    // An error is shown first so the test can check that logging in hides it.
    form->showError("old error");
    if (trigger == "pushButtonLogIn")
        QTest::mouseClick(child<QPushButton>("pushButtonLogIn"), Qt::LeftButton);
    else
        QTest::keyClick(child<QLineEdit>(qPrintable(trigger)), Qt::Key_Return);
    QCOMPARE(clicked.count(), 1);
    QCOMPARE(clicked.first().at(0).toString(), QStringLiteral(" Member@Example.com"));
    QCOMPARE(clicked.first().at(1).toString(), QStringLiteral("p a s s"));
    QVERIFY(!child<QLabel>("labelLoginError")->isVisible());
}

void TestLoginForm::setCredentialsChecksRememberOnlyWithAPassword()
{
    // With an empty password, remember stays off even though an e-mail is given.
    form->setCredentials("a@b.com", "");
    QVERIFY(!form->isRememberPassword());
    form->setCredentials("a@b.com", "secret");
    QVERIFY(form->isRememberPassword());
    QString email;
    QString password;
    form->credentials(email, password);
    QCOMPARE(email, QStringLiteral("a@b.com"));
    QCOMPARE(password, QStringLiteral("secret"));
    form->setRememberPassword(false);
    QVERIFY(!form->isRememberPassword());
}

void TestLoginForm::captionTogglesRemember()
{
    QVERIFY(!form->isRememberPassword());
    // A click at a fixed point of the form that is expected to land on the remember caption, so
    // moving the caption breaks this test.
    QTest::mouseClick(form.get()->childAt(150, 531), Qt::LeftButton);
    QVERIFY(form->isRememberPassword());
    QTest::mouseClick(child<QPushButton>("pushButtonRemember"), Qt::LeftButton);
    QVERIFY(!form->isRememberPassword());
}

void TestLoginForm::showPasswordToggles()
{
    auto *password = child<QLineEdit>("lineEditPassword");
    QCOMPARE(password->echoMode(), QLineEdit::Password);
    QTest::mouseClick(child<QPushButton>("pushButtonShowPassword"), Qt::LeftButton);
    QCOMPARE(password->echoMode(), QLineEdit::Normal);
    QTest::mouseClick(child<QPushButton>("pushButtonShowPassword"), Qt::LeftButton);
    QCOMPARE(password->echoMode(), QLineEdit::Password);
}

void TestLoginForm::errorLine()
{
    auto *error = child<QLabel>("labelLoginError");
    QVERIFY(!error->isVisible());
    form->showError("Your email / password is incorrect.");
    QVERIFY(error->isVisible());
    QCOMPARE(error->text(), QStringLiteral("Your email / password is incorrect."));
    // The error's colour is set through the label's style sheet.
    QVERIFY(error->styleSheet().contains("#B00020"));
    form->clearError();
    QVERIFY(!error->isVisible());
    QVERIFY(error->text().isEmpty());
}

void TestLoginForm::refusalOverPlainHttpFitsTheErrorLine_data()
{
    QTest::addColumn<Translation::Language>("language");
    QTest::newRow("English") << Translation::English;
    QTest::newRow("French") << Translation::French;
    QTest::newRow("Spanish") << Translation::Spanish;
}

// The member is told why nothing was sent, whole, in the error line's two lines.
void TestLoginForm::refusalOverPlainHttpFitsTheErrorLine()
{
    QFETCH(Translation::Language, language);
    // A LanguageManager of its own, switched to the row's language; only the message text is taken
    // from it.
    LanguageManager languages;
    languages.languageChanged(language);
    const QString refusal =
        languages.text("auth.insecureService").arg("api.corvane-staging.example");
    QVERIFY(refusal.contains("HTTP") && refusal.contains("api.corvane-staging.example"));
    form->show();
    form->showError(refusal);
    auto *error = child<QLabel>("labelLoginError");
    // heightForWidth gives the height the wrapped text needs at the label's current width. That
    // height must not exceed the label's height, or the message would be clipped. On failure the
    // text is printed with both heights.
    QVERIFY2(error->heightForWidth(error->width()) <= error->height(),
             qPrintable(QStringLiteral("%1: %2 px of %3")
                            .arg(refusal)
                            .arg(error->heightForWidth(error->width()))
                            .arg(error->height())));
}

void TestLoginForm::membersPageLinks()
{
    // The signals are emitted by hand, so the link target does not matter: even an arbitrary
    // string must open the register page.
    emit child<QLabel>("labelForgotPassword")->linkActivated("forgot");
    emit child<QLabel>("labelDontHaveAccount_2")->linkActivated("anything");
    QCOMPARE(urls.opened, QList<QUrl>({QUrl("https://members.corvane.example/login"),
                                       QUrl("https://members.corvane.example/register")}));
    QVERIFY(child<QLabel>("labelForgotPassword")->text().contains("color:#199b56"));
}

void TestLoginForm::translatesAtOnce()
{
    QCOMPARE(child<QPushButton>("pushButtonLogIn")->text(), QStringLiteral("LOGIN"));
    LanguageManager languages;
    // The French captions must appear as soon as languageChanged is emitted, with no other call.
    form->setLanguageManager(&languages);
    languages.languageChanged(Translation::French);
    QCOMPARE(child<QPushButton>("pushButtonLogIn")->text(), QStringLiteral("CONNEXION"));
    QCOMPARE(child<QLineEdit>("lineEditEmail")->placeholderText(),
             QStringLiteral("Adresse e-mail"));
    QVERIFY(child<QLabel>("labelDontHaveAccount_2")->text().contains("S'inscrire maintenant"));
    QCOMPARE(child<QLabel>("labelRememberPassword")->text(),
             QStringLiteral("Retenir le mot de passe"));
}

void TestLoginForm::contextMenuEntries_data()
{
    QTest::addColumn<QString>("clipboard");
    QTest::addColumn<bool>("selection");
    QTest::addColumn<QStringList>("entries");
    QTest::addColumn<bool>("pasteEnabled");
    // Paste is listed in every row but enabled only with text on the clipboard; Copy and Cut
    // appear only with a selection.
    QTest::newRow("empty clipboard, no selection")
        << "" << false << QStringList{"Paste", "Select All"} << false;
    QTest::newRow("filled clipboard, no selection")
        << "x" << false << QStringList{"Paste", "Select All"} << true;
    QTest::newRow("empty clipboard, selection")
        << "" << true << QStringList{"Paste", "Copy", "Cut", "Select All"} << false;
    QTest::newRow("filled clipboard, selection")
        << "x" << true << QStringList{"Paste", "Copy", "Cut", "Select All"} << true;
}

void TestLoginForm::contextMenuEntries()
{
    QFETCH(QString, clipboard);
    QFETCH(bool, selection);
    QFETCH(QStringList, entries);
    QFETCH(bool, pasteEnabled);
    QApplication::clipboard()->setText(clipboard);
    auto *email = child<QLineEdit>("lineEditEmail");
    email->setText("member@example.com");
    if (selection)
        email->selectAll();
    else
        email->deselect();
    QStringList shown;
    bool pasteWasEnabled = false;
    QString styleSheet;
    // The test relies on the menu running its own event loop: this zero-delay callback runs inside
    // that loop, records the entries and closes the menu so the emit below can return.
    QTimer::singleShot(0, this, [&] {
        // If no QMenu is the active popup, nothing is recorded and the comparisons below fail.
        auto *menu = qobject_cast<QMenu *>(QApplication::activePopupWidget());
        if (!menu)
            return;
        styleSheet = menu->styleSheet();
        for (QAction *action : menu->actions()) {
            shown << action->text();
            if (action->text() == "Paste")
                pasteWasEnabled = action->isEnabled();
        }
        menu->close();
    });
    // Emitting the signal directly runs the field's context-menu handler without a real right
    // click.
    emit email->customContextMenuRequested(QPoint(5, 5));
    QCOMPARE(shown, entries);
    QCOMPARE(pasteWasEnabled, pasteEnabled);
    QVERIFY(styleSheet.contains("#2b2b3d"));
}

void TestLoginForm::controlKeysUseTheClipboard()
{
    auto *password = child<QLineEdit>("lineEditPassword");
    password->setText("s3cret!");
    password->setFocus();

    // Control-V with an empty clipboard changes nothing.
    QApplication::clipboard()->clear();
    QTest::keyClick(password, Qt::Key_V, Qt::ControlModifier);
    QCOMPARE(password->text(), QStringLiteral("s3cret!"));

    // Control-A then Control-C copies the clear password.
    QTest::keyClick(password, Qt::Key_A, Qt::ControlModifier);
    QCOMPARE(password->selectedText(), QStringLiteral("s3cret!"));
    // QLineEdit does not copy in Password echo mode by itself, so a clipboard holding the clear
    // text shows that the form handles these keys.
    QTest::keyClick(password, Qt::Key_C, Qt::ControlModifier);
    QCOMPARE(QApplication::clipboard()->text(), QStringLiteral("s3cret!"));

    // Control-X cuts, Control-V pastes at the cursor.
    QTest::keyClick(password, Qt::Key_X, Qt::ControlModifier);
    QVERIFY(password->text().isEmpty());
    QTest::keyClick(password, Qt::Key_V, Qt::ControlModifier);
    QTest::keyClick(password, Qt::Key_V, Qt::ControlModifier);
    // Two pastes at the moving cursor append the clipboard twice: "s3cret!" becomes
    // "s3cret!s3cret!".
    QCOMPARE(password->text(), QStringLiteral("s3cret!s3cret!"));
}

// QTEST_MAIN creates the QApplication and runs every slot; the moc include supplies meta-object
// code for the Q_OBJECT classes in this file.
QTEST_MAIN(TestLoginForm)
#include "TestLoginForm.moc"
