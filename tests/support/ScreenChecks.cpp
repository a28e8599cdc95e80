#include "ScreenChecks.h"

#include <QDir>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QStyle>
#include <QTextDocument>
#include <QtMath>
#include <QtTest>

namespace {

// Colour channels may differ this much where antialiasing of a rounded edge meets the screen.
constexpr int channelTolerance = 24;

bool samePixel(QRgb a, QRgb b)
{
    return qAbs(qRed(a) - qRed(b)) <= channelTolerance &&
           qAbs(qGreen(a) - qGreen(b)) <= channelTolerance &&
           qAbs(qBlue(a) - qBlue(b)) <= channelTolerance;
}

// The part of the window the member sees, less a two-pixel rim where the mask's edge is
// antialiased differently on screen and in a fresh paint.
QRegion visibleInterior(const QWidget *window)
{
    const QRegion shape = window->mask().isEmpty() ? QRegion(window->rect()) : window->mask();
    QRegion interior;
    for (const QRect &rect : shape) {
        const QRect inner = rect.adjusted(2, 0, -2, 0);
        if (inner.isValid())
            interior += inner;
    }
    return interior & shape.translated(0, 2) & shape.translated(0, -2);
}

// Where a label paints, in its parent's coordinates: the ink of its text, its picture, or else
// its whole box (a bar or a background).
QRect paintedArea(const QLabel *label)
{
    QSize size = label->size();
    if (Qt::mightBeRichText(label->text())) {
        QTextDocument document;
        document.setDefaultFont(label->font());
        document.setHtml(label->text());
        document.setDocumentMargin(0);
        size = QSize(qCeil(document.idealWidth()), label->fontMetrics().height());
    } else if (!label->text().isEmpty()) {
        const QFontMetrics metrics = label->fontMetrics();
        size = QSize(metrics.horizontalAdvance(label->text()),
                     metrics.tightBoundingRect(label->text()).height());
    } else if (const QPixmap picture = label->pixmap(Qt::ReturnByValue); !picture.isNull()) {
        size = picture.size() / picture.devicePixelRatio();
    }
    return QStyle::alignedRect(label->layoutDirection(), label->alignment(), size,
                               label->contentsRect())
        .translated(label->pos());
}

} // namespace

// Both images are of the whole window, which a scale factor's rounding paints alike only from
// the window's corner; only area is compared.
QRect differenceBetweenScreenAndPaintNow(QWidget *window, const QRect &area, const QString &name)
{
    const QImage painted = window->grab().toImage().convertToFormat(QImage::Format_RGB32);
    const QPoint origin = window->mapToGlobal(QPoint(0, 0));
    const QImage screen =
        window->screen()
            ->grabWindow(0, origin.x(), origin.y(), window->width(), window->height())
            .toImage()
            .convertToFormat(QImage::Format_RGB32);
    // Under a scale factor both images hold the screen's pixels, more than the window's.
    const qreal ratio = painted.devicePixelRatio();
    const QRect bounds = painted.rect() & screen.rect();
    QRect difference;
    for (const QRect &logical : visibleInterior(window) & area) {
        const QRect rect =
            QRect(QPoint(qCeil(logical.left() * ratio), qCeil(logical.top() * ratio)),
                  QPoint(qFloor((logical.right() + 1) * ratio) - 1,
                         qFloor((logical.bottom() + 1) * ratio) - 1)) &
            bounds;
        for (int y = rect.top(); y <= rect.bottom(); ++y) {
            for (int x = rect.left(); x <= rect.right(); ++x) {
                if (!samePixel(painted.pixel(x, y), screen.pixel(x, y)))
                    difference |= QRect(x, y, 1, 1);
            }
        }
    }
    const QString artifacts = qEnvironmentVariable("CORVANE_TEST_ARTIFACTS");
    if (!difference.isNull() && !artifacts.isEmpty()) {
        QDir().mkpath(artifacts);
        painted.save(artifacts + "/" + name + "-painted.png");
        screen.save(artifacts + "/" + name + "-screen.png");
    }
    return difference;
}

QRect differenceBetweenScreenAndPaint(QWidget *window, const QString &name)
{
    // A frame of the connect button's arcs asked for but not yet on the screen differs from a
    // fresh paint for a moment; a loaded machine can hold it there past one look. What is stale
    // stays so, and differs at every look.
    QRect difference;
    for (int look = 0; look < 5; ++look) {
        QTest::qWait(150);
        difference = differenceBetweenScreenAndPaintNow(window, window->rect(), name);
        if (difference.isNull())
            break;
    }
    return difference;
}

// Captions under top that do not fit their label or run into a neighbouring label, each named
// with its label and text; and buttons too narrow for their caption.
QStringList captionsThatDoNotFit(QWidget *top)
{
    QStringList overflowing;
    for (QLabel *label : top->findChildren<QLabel *>()) {
        if (!label->isVisibleTo(top) || label->text().isEmpty() ||
            Qt::mightBeRichText(label->text()))
            continue;
        const QString name = label->objectName() + ": " + label->text();
        const QRect room = label->contentsRect();
        if (label->wordWrap()
                ? label->heightForWidth(room.width()) > room.height()
                : label->fontMetrics().horizontalAdvance(label->text()) > room.width()) {
            overflowing << name;
            continue;
        }
        // A caption may lie inside a neighbour's box (its background), never across one.
        const QRect text = paintedArea(label);
        for (QLabel *neighbour :
             label->parentWidget()->findChildren<QLabel *>(QString(), Qt::FindDirectChildrenOnly)) {
            if (neighbour == label || !neighbour->isVisibleTo(top))
                continue;
            const QRect other = paintedArea(neighbour);
            if (other.intersects(text) && !other.contains(text))
                overflowing << name + " over " + neighbour->objectName();
        }
    }
    for (QPushButton *button : top->findChildren<QPushButton *>()) {
        if (button->isVisibleTo(top) && !button->text().isEmpty() &&
            button->sizeHint().width() > button->width())
            overflowing << button->objectName() + ": " + button->text();
    }
    return overflowing;
}

QString describe(const QRect &rect)
{
    return QStringLiteral("screen differs from a fresh paint in %1x%2 at (%3,%4)")
        .arg(rect.width())
        .arg(rect.height())
        .arg(rect.x())
        .arg(rect.y());
}
