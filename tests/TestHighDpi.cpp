/*
 * Checks that at a scale factor of 2 the login form and the home screen, with its explore,
 * settings and account pages opened, draw every label pixmap and button icon from a source with
 * twice the pixels. main sets the scale through the environment before the application exists, and
 * initTestCase stops the run at once if the ratio did not take. checkImagesOf walks every label
 * and button under a page and skips any without an image.
 */
#include "ClientSetUp.h"
#include "FakePrograms.h"
#include "app/Startup.h"
#include "session/Session.h"
#include "i18n/LanguageManager.h"
#include "types/ServerData.h"
#include "ui/LoginForm.h"
#include "ui/MainForm.h"

#include <QAbstractButton>
#include <QLabel>
#include <QtTest>

namespace {

// A record whose city, name, country and country code are all the given code, with an address
// ending in the id and a ping of 20 per id; for example, id 3 pings 60.
ServerData server(int id, const QString &code)
{
    ServerData record;
    record.id = id;
    record.city = record.name = record.country = code;
    record.countryCode = code;
    record.serverIp = QStringLiteral("127.0.1.%1").arg(id);
    record.ping = 20 * id;
    return record;
}

// Every picture a page shows, where it is wider or taller than a pixel: labels' pixmaps and
// buttons' icons, named for the failure message.
void checkImagesOf(QWidget *page)
{
    for (QLabel *label : page->findChildren<QLabel *>()) {
        const QPixmap pixmap = label->pixmap(Qt::ReturnByValue);
        if (pixmap.isNull())
            continue;
        // Exactly 2 means the pixmap carries twice as many device pixels as its logical size.
        QVERIFY2(pixmap.devicePixelRatio() == 2.0, qPrintable(label->objectName()));
    }
    for (QAbstractButton *button : page->findChildren<QAbstractButton *>()) {
        if (button->icon().isNull())
            continue;
        // An icon may offer several sizes, and the largest must reach double the button's icon
        // size in width or height. For example, an icon size of 16x16 needs an offered size 32
        // wide or 32 high.
        QSize largest;
        for (const QSize &size : button->icon().availableSizes())
            largest = largest.expandedTo(size);
        const QSize wanted = button->iconSize() * 2;
        QVERIFY2(largest.width() >= wanted.width() || largest.height() >= wanted.height(),
                 qPrintable(button->objectName()));
    }
}

} // namespace

// At a scale of 2 every image the pages show comes from a source with twice the pixels.
class TestHighDpi : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void pagesShowTwiceThePixels();
};

void TestHighDpi::initTestCase()
{
    // Every later check assumes a ratio of 2, so the run stops here if QT_SCALE_FACTOR had no
    // effect.
    QCOMPARE(qApp->devicePixelRatio(), 2.0);
    initResourceTree();
    runToolsFromPath();
}

void TestHighDpi::pagesShowTwiceThePixels()
{
    FakePrograms fakes;
    LanguageManager languages;
    LoginForm login;
    login.setLanguageManager(&languages);
    checkImagesOf(&login);

    Session session;

    MainForm home(&session);
    home.setLanguageManager(&languages);
    home.session()->setServers({server(1, "DE"), server(2, "FR"), server(3, "ES")});
    home.show();
    // Opening each page through its navigation slot puts it under the form before the scan.
    // invokeMethod returns false if a slot name does not match, which fails the test.
    for (const char *page : {"on_pushButtonExploreLocations_clicked",
                             "on_pushButtonSettingsNav_clicked", "on_pushButtonAccountNav_clicked"})
        QVERIFY(QMetaObject::invokeMethod(&home, page));
    checkImagesOf(&home);
}

int main(int argc, char *argv[])
{
    // Both the variable and the attribute only apply if they are set before QApplication is
    // constructed.
    qputenv("QT_SCALE_FACTOR", "2");
    QCoreApplication::setAttribute(Qt::AA_UseHighDpiPixmaps);
    QApplication app(argc, argv);
    TestHighDpi test;
    return QTest::qExec(&test, argc, argv);
}

#include "TestHighDpi.moc"
