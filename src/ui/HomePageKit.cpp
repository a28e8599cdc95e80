/*
 * Small building blocks for the home page. One draws one of four line icons on a 24-unit grid
 * scaled into a square pixmap. Two others make a named, positioned label or a pointing-hand button
 * with a style sheet. The last sets a style sheet only when its text differs from the current one.
 */
#include "ui/HomePageKit.h"

#include "widgets/ScreenPixmap.h"

#include <QLabel>
#include <QPainter>
#include <QPushButton>

namespace HomePageKit {

QPixmap homeIcon(int kind, const QColor &color, int size)
{
    QPixmap pixmap = ScreenPixmap::canvas(QSize(size, size));
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    // The scale maps the 24-unit grid onto size pixels, so size 13 draws at about 0.54, and the
    // pen width of 2 scales with it.
    p.scale(size / 24.0, size / 24.0);
    p.setPen(QPen(color, 2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    switch (kind) {
    // The icon numbers match the HomeIcon enum; any other number reaches the default case and
    // returns the canvas with nothing drawn on it.
    case ShieldIcon:
        p.drawPolygon(QPolygonF({{12, 2}, {20, 5}, {20, 11}, {12, 22}, {4, 11}, {4, 5}}));
        p.drawPolyline(QPolygonF({{8, 12}, {11, 15}, {16, 9}}));
        break;
    case WarningIcon:
        p.drawEllipse(QRectF(3, 3, 18, 18));
        p.drawLine(QPointF(12, 7.5), QPointF(12, 13));
        p.drawPoint(QPointF(12, 16.5));
        break;
    case DownloadIcon:
    // Both arrows share the shaft from y 4 to y 20; only the head differs, at the bottom for
    // download and at the top for upload.
    case UploadIcon: {
        const bool down = kind == DownloadIcon;
        p.drawLine(QPointF(12, 4), QPointF(12, 20));
        p.drawPolyline(down ? QPolygonF({{6, 14}, {12, 20}, {18, 14}})
                            : QPolygonF({{6, 10}, {12, 4}, {18, 10}}));
        break;
    }
    default:
        break;
    }
    return pixmap;
}

QLabel *makeLabel(QWidget *parent, const char *name, const QRect &rect, const QString &style)
{
    auto *label = new QLabel(parent);
    label->setObjectName(QLatin1String(name));
    label->setGeometry(rect);
    // An empty style means a transparent, borderless label, the default makeLabel's declaration
    // gives.
    label->setStyleSheet(style.isEmpty() ? QStringLiteral("background: transparent; border: 0;")
                                         : style);
    return label;
}

QPushButton *makeButton(QWidget *parent, const char *name, const QRect &rect, const QString &style)
{
    auto *button = new QPushButton(parent);
    button->setObjectName(QLatin1String(name));
    button->setGeometry(rect);
    button->setCursor(Qt::PointingHandCursor);
    button->setStyleSheet(style);
    return button;
}

void restyleIfChanged(QWidget *widget, const QString &sheet)
{
    // Comparing first avoids the re-polish and repaint that setStyleSheet causes even for an
    // unchanged sheet.
    if (widget->styleSheet() != sheet)
        widget->setStyleSheet(sheet);
}

} // namespace HomePageKit
