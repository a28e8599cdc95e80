#include "ui/ConnectionAnimation.h"

#include "types/ConnectionState.h"
#include "widgets/Theme.h"

#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QtMath>

#include <cmath>

namespace {

bool isBusy(int state)
{
    return state == ConnectionState::Connecting || state == ConnectionState::Disconnecting;
}

QColor withAlpha(QColor color, double alpha)
{
    color.setAlphaF(std::clamp(alpha, 0.0, 1.0));
    return color;
}

int sixteenths(double degrees)
{
    return int(std::lround(degrees * 16));
}

} // namespace

ConnectionAnimation::ConnectionAnimation(QWidget *parent)
    : QWidget(parent)
    , drawing(this, tickMs, [this] { return state != ConnectionState::Connected; })
{
    connect(&drawing, &DrawingTimer::timeout, this, &ConnectionAnimation::slotTimerAlarm);
}

bool ConnectionAnimation::isAnimating() const
{
    return drawing.isActive();
}

void ConnectionAnimation::setTexts(const QString &connected, const QString &busy,
                                   const QString &idle)
{
    connectedText = connected;
    busyText = busy;
    idleText = idle;
    still = QPixmap();
    update();
}

void ConnectionAnimation::setState(int newState)
{
    state = newState;
    angle = 0;
    if (state == ConnectionState::Connected)
        level = 1.0;
    else if (isBusy(state))
        level = 0.5;
    else if (state == ConnectionState::Disconnected || state == ConnectionState::Error)
        level = 0.0;
    still = QPixmap();
    drawing.reconsider();
    update();
}

QString ConnectionAnimation::caption() const
{
    if (state == ConnectionState::Connected)
        return connectedText;
    return isBusy(state) ? busyText : idleText;
}

void ConnectionAnimation::slotTimerAlarm()
{
    const int previous = angle;
    angle = (angle + 5) % 360;
    update(arcsChange(previous, angle));
}

namespace {

// The ring's geometry at the widget's size, drawn at 246 px.
struct RingGeometry {
    explicit RingGeometry(const QSize &size)
        : side(std::min(size.width(), size.height()))
        , unit(side / 246.0)
        , width(9.5 * unit)
    {
        const double margin = width / 2 + 2;
        ring = QRectF(margin, margin, side - 2 * margin, side - 2 * margin);
    }

    double radius() const { return ring.width() / 2; }

    double side;
    double unit;
    double width;
    QRectF ring;
};

// The three arcs' pens (alpha, width in units), where each starts after the first arc and its
// share of the span.
struct ArcPen {
    double alpha;
    double width;
    double offset;
    double spanShare;
};
constexpr std::array<ArcPen, 3> arcPens = {{
    {0.96, 4.8, 0.0, 1.0},
    {0.72, 3.3, 69.9, 0.72},
    {0.46, 2.1, 134.6, 0.48},
}};

// An arc's angles in degrees, counter-clockwise from three o'clock, in the sixteenths Qt counts.
struct ArcAngles {
    double start;
    double span;
};

ArcAngles arcAngles(const ArcPen &pen, int angle, double level)
{
    const double span = (level * 0.72 + 0.18) * 360;
    const double start = angle * ((1 - level) * 0.85 + 0.15);
    return {sixteenths(start + pen.offset) / 16.0, sixteenths(span * pen.spanShare) / 16.0};
}

QPointF pointOnCircle(const QPointF &centre, double radius, double degrees)
{
    const double radians = qDegreesToRadians(degrees);
    return centre + QPointF(radius * std::cos(radians), -radius * std::sin(radians));
}

// The ring between the two radii over the angles, as a counter-clockwise outline.
QPainterPath ringSector(const QPointF &centre, double inner, double outer, double start,
                        double sweep)
{
    QPainterPath sector;
    sector.moveTo(pointOnCircle(centre, inner, start));
    sector.arcTo(QRectF(centre - QPointF(outer, outer), QSizeF(2 * outer, 2 * outer)), start,
                 sweep);
    sector.arcTo(QRectF(centre - QPointF(inner, inner), QSizeF(2 * inner, 2 * inner)),
                 start + sweep, -sweep);
    sector.closeSubpath();
    return sector;
}

// Room around an arc's pen for its antialiasing, in the widget's units.
constexpr double antialiasingRoom = 2;

// Where an arc of a whole ring of the pen shows: the ring's sector over the arc's angles and a
// disc at each end for the rounded caps. Every part turns counter-clockwise, so the winding
// fill joins them where they overlap.
QPainterPath arcOutline(const RingGeometry &g, const ArcAngles &arc, double penWidth)
{
    const QPointF centre = g.ring.center();
    const double reach = penWidth / 2 + antialiasingRoom;
    QPainterPath outline =
        ringSector(centre, g.radius() - reach, g.radius() + reach, arc.start, arc.span);
    outline.setFillRule(Qt::WindingFill);
    const double capRadius = penWidth / 2;
    for (const double end : {arc.start, arc.start + arc.span}) {
        const QPointF cap = pointOnCircle(centre, g.radius(), end);
        outline.moveTo(cap + QPointF(capRadius, 0));
        outline.arcTo(
            QRectF(cap - QPointF(capRadius, capRadius), QSizeF(2 * capRadius, 2 * capRadius)), 0,
            360);
    }
    return outline;
}

QColor ringColorFor(int state)
{
    if (state == ConnectionState::Connected)
        return QColor("#159452");
    return QColor(isBusy(state) ? "#21AB63" : "#56B97F");
}

} // namespace

void ConnectionAnimation::prepareLayers()
{
    const qreal ratio = devicePixelRatioF();
    if (still.size() == size() * ratio && still.devicePixelRatio() == ratio)
        return;
    still = QPixmap(size() * ratio);
    still.setDevicePixelRatio(ratio);
    still.fill(Qt::transparent);
    QPainter stillPainter(&still);
    stillPainter.setRenderHint(QPainter::Antialiasing);
    paintStill(stillPainter);

    arcRings = {};
    if (state == ConnectionState::Connected)
        return;
    const RingGeometry g(size());
    const QColor ringColor = ringColorFor(state);
    for (std::size_t arc = 0; arc < arcPens.size(); ++arc) {
        QImage ring(size() * ratio, QImage::Format_ARGB32_Premultiplied);
        ring.setDevicePixelRatio(ratio);
        ring.fill(Qt::transparent);
        QPainter ringPainter(&ring);
        ringPainter.setRenderHint(QPainter::Antialiasing);
        ringPainter.setPen(
            QPen(withAlpha(ringColor, arcPens[arc].alpha), arcPens[arc].width * g.unit));
        ringPainter.drawEllipse(g.ring);
        ringPainter.end();
        // As a brush, the ring's pixels lie one to one on the device's.
        ring.setDevicePixelRatio(1);
        arcRings[arc] = QBrush(ring);
    }
}

void ConnectionAnimation::paintEvent(QPaintEvent *)
{
    prepareLayers();
    QPainter p(this);
    p.drawPixmap(0, 0, still);
    if (state == ConnectionState::Connected)
        return;
    p.setRenderHint(QPainter::Antialiasing);
    paintArcs(p);
}

// The arcs all have the ring's colour, so drawing them over its faint rings gives the same
// pixels as drawing them between.
void ConnectionAnimation::paintArcs(QPainter &p) const
{
    const RingGeometry g(size());
    const qreal ratio = devicePixelRatioF();
    // In the device's pixels, where the rings' pixels lie.
    p.scale(1 / ratio, 1 / ratio);
    const QTransform toDevice = QTransform::fromScale(ratio, ratio);
    for (std::size_t arc = 0; arc < arcPens.size(); ++arc) {
        const QPainterPath outline =
            arcOutline(g, arcAngles(arcPens[arc], angle, level), arcPens[arc].width * g.unit);
        p.fillPath(toDevice.map(outline), arcRings[arc]);
    }
}

QRegion ConnectionAnimation::arcsChange(int fromAngle, int toAngle) const
{
    if (state == ConnectionState::Connected)
        return {};
    const RingGeometry g(size());
    QRegion change;
    for (const ArcPen &pen : arcPens) {
        const ArcAngles before = arcAngles(pen, fromAngle, level);
        const ArcAngles after = arcAngles(pen, toAngle, level);
        const double shift = after.start - before.start;
        // The busy arcs start again from three o'clock once the angle comes round.
        if (std::abs(shift) > 45)
            return rect();
        const double reach = pen.width * g.unit / 2 + antialiasingRoom;
        const double capDegrees = qRadiansToDegrees(reach / (g.radius() - reach));
        const double first = std::min(before.start, after.start) - capDegrees;
        const double sweep = std::abs(shift) + 2 * capDegrees;
        for (const double end : {first, first + before.span}) {
            const QPainterPath sector =
                ringSector(g.ring.center(), g.radius() - reach, g.radius() + reach, end, sweep);
            // A pixel more on each side for a scale factor's rounding.
            change += sector.boundingRect().toAlignedRect().adjusted(-1, -1, 1, 1);
        }
    }
    return change;
}

void ConnectionAnimation::paintStill(QPainter &p) const
{
    const RingGeometry g(size());
    const double s = g.side;
    const double u = g.unit;
    const bool connected = state == ConnectionState::Connected;
    const QColor ringColor = ringColorFor(state);

    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(withAlpha(ringColor, 0.16), g.width, Qt::SolidLine, Qt::RoundCap));
    p.drawEllipse(g.ring);
    p.setPen(QPen(connected ? ringColor : withAlpha(ringColor, level * 0.28), g.width,
                  Qt::SolidLine, Qt::RoundCap));
    p.drawEllipse(g.ring);

    const double d = 152 * u;
    const QRectF disc((s - d) / 2, (s - d) / 2, d, d);
    p.setPen(Qt::NoPen);
    const bool gradient = connected || isBusy(state);
    if (gradient) {
        QLinearGradient fill(disc.topLeft(), disc.bottomLeft());
        fill.setColorAt(0, QColor(connected ? "#22C275" : "#36BC73"));
        fill.setColorAt(1, QColor(connected ? "#149251" : "#239E5D"));
        p.setBrush(fill);
    } else {
        p.setBrush(QColor("#FFFFFF"));
    }
    p.drawEllipse(disc);

    const QColor foreground(gradient ? "#FFFFFF" : "#2A8A58");
    const QPointF centre = disc.center();
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(foreground, 4.2 * u, Qt::SolidLine, Qt::RoundCap));
    p.drawArc(QRectF(centre.x() - 20 * u, centre.y() - 36 * u, 40 * u, 40 * u), 135 * 16, 270 * 16);
    p.drawLine(QPointF(centre.x(), centre.y() - 43 * u), QPointF(centre.x(), centre.y() - 21 * u));

    QFont font(QLatin1String(Theme::fontFamily));
    font.setPixelSize(int(std::lround(10 * u)));
    font.setWeight(63);
    p.setFont(font);
    p.setPen(foreground);
    p.drawText(QRectF(disc.left(), centre.y() + 24 * u, d, 18 * u), Qt::AlignCenter, caption());
}
