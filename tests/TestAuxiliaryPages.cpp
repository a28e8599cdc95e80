/*
 * Widget checks for the loading page, its dot spinner and the message page. The spinner's window
 * is shown only where its visibility matters. The message page opens links through
 * QDesktopServices, which is pointed at a UrlSink, so URLs are recorded instead of opened.
 */
#include "app/Startup.h"
#include "ui/LoadingAnimation.h"
#include "ui/LoadingForm.h"
#include "ui/MessageForm.h"

#include <QDesktopServices>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QtTest>

// Records every URL it is handed. QDesktopServices calls open by name, so it must stay a slot that
// takes a QUrl.
class UrlSink : public QObject {
    Q_OBJECT
public:
    QList<QUrl> opened;
public slots:
    void open(const QUrl &url) { opened << url; }
};

class TestAuxiliaryPages : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void loadingPageLayout();
    void spinnerAdvancesOneDotPerTick();
    void messageButton_data();
    void messageButton();

private:
    UrlSink urls;
};

void TestAuxiliaryPages::initTestCase()
{
    initResourceTree();
    // The members' address is built from this domain, which gives members.corvane.example in
    // messageButton.
    qputenv("CORVANE_BRAND_DOMAIN", "corvane.example");
    // For the whole run, every https URL goes to urls.open instead of a browser.
    QDesktopServices::setUrlHandler("https", &urls, "open");
}

void TestAuxiliaryPages::loadingPageLayout()
{
    LoadingForm page;
    auto *message = page.findChild<QLabel *>("labelLoadingMessage");
    QCOMPARE(message->text(), QStringLiteral("Loading..."));
    // Geometries are pinned in pixels, so any change to the layout must update these rectangles.
    QCOMPARE(message->geometry(), QRect(41, 640, 330, 24));
    QCOMPARE(page.findChild<LoadingAnimation *>("widgetLoadingAnimation")->geometry(),
             QRect(41, 292, 330, 330));
    page.setMessage("Still loading");
    QCOMPARE(message->text(), QStringLiteral("Still loading"));
}

void TestAuxiliaryPages::spinnerAdvancesOneDotPerTick()
{
    QCOMPARE(LoadingAnimation::tickMs, 41);
    LoadingAnimation spinner;
    const auto alphaOf = [&spinner](int number) {
        const QString style =
            spinner.findChild<QLabel *>(QStringLiteral("label_%1").arg(number))->styleSheet();
        // The alpha is read from the label's style sheet: the text after "background-color: " up
        // to the next ';', parsed by QColor.
        return QColor(style.section("background-color: ", 1).section(';', 0, 0)).alpha();
    };
    QCOMPARE(spinner.findChildren<QLabel *>().size(), 16);
    QCOMPARE(spinner.findChild<QLabel *>("label_1")->geometry(), QRect(155, 70, 20, 20));
    for (int number = 1; number <= 16; ++number)
        QCOMPARE(alphaOf(number), 5);
    QVERIFY(spinner.findChild<QLabel *>("label_1")->styleSheet().contains("#05192870"));

    // updateAnimation is invoked by name, so it must stay invokable; each call is one tick.
    QVERIFY(QMetaObject::invokeMethod(&spinner, "updateAnimation"));
    // After one tick label_2 leads the fading run and label_9 is the brightest.
    for (int position = 0; position < 8; ++position)
        QCOMPARE(alphaOf(2 + position), 5 + 32 * position);
    QVERIFY(QMetaObject::invokeMethod(&spinner, "updateAnimation"));
    // After the second tick the run has moved one dot: label_10 takes the top alpha 229 (5 + 32 ×
    // 7), label_3 is at the run's tail with 5, and label_2, now outside the run, is also 5.
    QCOMPARE(alphaOf(10), 229);
    QCOMPARE(alphaOf(3), 5);
    QCOMPARE(alphaOf(2), 5);

    // It turns only while it shows where it can be seen.
    QVERIFY(!spinner.isAnimating());
    spinner.show();
    // The window must be exposed before the check, since the spinner turns only when it can be
    // seen.
    QVERIFY(QTest::qWaitForWindowExposed(&spinner));
    QVERIFY(spinner.isAnimating());
    spinner.hide();
    QVERIFY(!spinner.isAnimating());
}

void TestAuxiliaryPages::messageButton_data()
{
    QTest::addColumn<bool>("openMembersPage");
    QTest::addColumn<int>("returnPage");
    QTest::newRow("only returns") << false << int(AppStyleUtil::ApplicationForm::LoginPage);
    QTest::newRow("opens the members' page, then returns")
        << true << int(AppStyleUtil::ApplicationForm::MainPage);
}

void TestAuxiliaryPages::messageButton()
{
    QFETCH(bool, openMembersPage);
    QFETCH(int, returnPage);
    // Registering the type lets QSignalSpy store returnToForm's Form argument so value<>() can
    // read it back.
    qRegisterMetaType<AppStyleUtil::ApplicationForm::Form>("AppStyleUtil::ApplicationForm::Form");
    // urls is shared across rows, so it is emptied first.
    urls.opened.clear();
    MessageForm page;
    QSignalSpy returned(&page, &MessageForm::returnToForm);
    page.setMessage("Text", "Button", openMembersPage,
                    AppStyleUtil::ApplicationForm::Form(returnPage));
    QCOMPARE(page.findChild<QLabel *>("labelMessage")->text(), QStringLiteral("Text"));
    auto *button = page.findChild<QPushButton *>("pushButtonApplyMessage");
    QCOMPARE(button->text(), QStringLiteral("Button"));
    QTest::mouseClick(button, Qt::LeftButton);
    QCOMPARE(returned.count(), 1);
    QCOMPARE(returned.first().at(0).value<AppStyleUtil::ApplicationForm::Form>(),
             AppStyleUtil::ApplicationForm::Form(returnPage));
    // The URL is opened only when the row asks for the members' page; the page returns exactly
    // once in both rows.
    QCOMPARE(urls.opened, openMembersPage
                              ? QList<QUrl>{QUrl("https://members.corvane.example/login")}
                              : QList<QUrl>{});
}

QTEST_MAIN(TestAuxiliaryPages)
#include "TestAuxiliaryPages.moc"
