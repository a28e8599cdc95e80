/*
 * Paints the round connect button in two layers. The first is a cached pixmap of everything that
 * does not turn: the faint and filled rings, the disc, the power symbol and the caption. It is
 * rebuilt only after a state or text change, or a new size or pixel ratio. The second is three
 * arcs drawn over it on every frame while the state is not Connected. setState picks a fill level
 * from the state and resets the angle. Each DrawingTimer timeout then advances the angle and
 * repaints, and the timer's predicate reads state, so it runs only while the button is not
 * connected.
 */
#include "ui/ConnectionAnimation.h"

#include "types/ConnectionState.h"
#include "widgets/Theme.h"

#include <QLinearGradient>
#include <QPainter>
#include <cmath>

namespace {

// Connecting and Disconnecting count as busy: they share the busy caption, the busy ring colour
// and the gradient disc, and they set the level to one half.
bool isBusy(int state)
{
    return state == ConnectionState::Connecting || state == ConnectionState::Disconnecting;
}

// The colour is taken by value, so the caller's copy keeps its alpha; clamping keeps products such
// as level * 0.28 inside the range setAlphaF accepts.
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
    // A null pixmap never matches a non-empty widget's size, so the next paintEvent repaints the
    // still layer with the new captions.
    still = QPixmap();
    update();
}

void ConnectionAnimation::setState(int newState)
{
    state = newState;
    // Every new state starts the arcs from angle 0.
    angle = 0;
    // Blocked and Reconnecting match none of these branches, so they keep whatever level the
    // previous state left.
    if (state == ConnectionState::Connected)
        level = 1.0;
    else if (isBusy(state))
        level = 0.5;
    else if (state == ConnectionState::Disconnected || state == ConnectionState::Error)
        level = 0.0;
    still = QPixmap();
    // The timer's predicate reads state, so it is asked again here; it can start when leaving
    // Connected or stop on entering it.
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
    // Five degrees per 33 ms tick is a full turn every 72 ticks, about 2.4 seconds; the modulo
    // keeps the angle in 0 to 355.
    angle = (angle + 5) % 360;
    update();
}

namespace {

// The ring's geometry at the widget's size, drawn at 246 px.
struct RingGeometry {
    // The ring is laid out in a square of the smaller side, scaled from a 246 px design. A 246 by
    // 300 widget gives unit 1 and width 9.5, so margin is 6.75 and the ring's rect is 232.5 px
    // square. Half the pen width plus 2 keeps the whole stroke inside the widget.
    explicit RingGeometry(const QSize &size)
        : side(std::min(size.width(), size.height()))
        , unit(side / 246.0)
        , width(9.5 * unit)
    {
        const double margin = width / 2 + 2;
        ring = QRectF(margin, margin, side - 2 * margin, side - 2 * margin);
    }

    double side;
    double unit;
    double width;
    QRectF ring;
};

// Three ring colours: one for Connected, one for the busy states, and one for every other state.
QColor ringColorFor(int state)
{
    if (state == ConnectionState::Connected)
        return QColor("#159452");
    return QColor(isBusy(state) ? "#21AB63" : "#56B97F");
}

} // namespace

void ConnectionAnimation::paintEvent(QPaintEvent *)
{
    const qreal ratio = devicePixelRatioF();
    // The pixmap is also rebuilt when the device pixel ratio changes, for example when the window
    // moves to a screen with another scale, so it stays sharp.
    if (still.size() != size() * ratio || still.devicePixelRatio() != ratio) {
        still = QPixmap(size() * ratio);
        still.setDevicePixelRatio(ratio);
        still.fill(Qt::transparent);
        QPainter stillPainter(&still);
        stillPainter.setRenderHint(QPainter::Antialiasing);
        paintStill(stillPainter);
    }
    QPainter p(this);
    p.drawPixmap(0, 0, still);
    // A connected button is only the still layer; no arcs are drawn.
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
    const QColor ringColor = ringColorFor(state);
    const double u = g.unit;
    // At level 0 the span is 0.18 * 360 = 64.8 degrees and the start follows the full angle. At
    // level 0.5 it is 194.4 degrees and the start moves at 0.575 of the angle. Busy arcs are
    // therefore longer and turn more slowly.
    const double span = (level * 0.72 + 0.18) * 360;
    const double start = angle * ((1 - level) * 0.85 + 0.15);
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(withAlpha(ringColor, 0.96), 4.8 * u, Qt::SolidLine, Qt::RoundCap));
    // Each following arc is thinner and fainter, starts further along and spans a fixed fraction
    // of the first.
    p.drawArc(g.ring, sixteenths(start), sixteenths(span));
    p.setPen(QPen(withAlpha(ringColor, 0.72), 3.3 * u, Qt::SolidLine, Qt::RoundCap));
    p.drawArc(g.ring, sixteenths(start + 69.9), sixteenths(span * 0.72));
    p.setPen(QPen(withAlpha(ringColor, 0.46), 2.1 * u, Qt::SolidLine, Qt::RoundCap));
    p.drawArc(g.ring, sixteenths(start + 134.6), sixteenths(span * 0.48));
}

void ConnectionAnimation::paintStill(QPainter &p) const
{
    const RingGeometry g(size());
    const double s = g.side;
    const double u = g.unit;
    const bool connected = state == ConnectionState::Connected;
    const QColor ringColor = ringColorFor(state);

    p.setBrush(Qt::NoBrush);
    // The faint full ring is painted first. A second pass goes over it: solid when connected,
    // otherwise at alpha level * 0.28, which is 0.14 while busy and nothing while idle.
    p.setPen(QPen(withAlpha(ringColor, 0.16), g.width, Qt::SolidLine, Qt::RoundCap));
    p.drawEllipse(g.ring);
    p.setPen(QPen(connected ? ringColor : withAlpha(ringColor, level * 0.28), g.width,
                  Qt::SolidLine, Qt::RoundCap));
    p.drawEllipse(g.ring);

    // The disc is 152 design pixels wide, centred in the square.
    const double d = 152 * u;
    const QRectF disc((s - d) / 2, (s - d) / 2, d, d);
    p.setPen(Qt::NoPen);
    // Connected and busy states get a vertical two-stop gradient disc with white symbol and
    // caption. Every other state gets a white disc with a coloured foreground.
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
    // Qt counts angles counter-clockwise from three o'clock. Starting at 135 and spanning 270
    // leaves the 45 to 135 gap at the top, where the vertical line of the power symbol stands.
    p.drawArc(QRectF(centre.x() - 20 * u, centre.y() - 36 * u, 40 * u, 40 * u), 135 * 16, 270 * 16);
    p.drawLine(QPointF(centre.x(), centre.y() - 43 * u), QPointF(centre.x(), centre.y() - 21 * u));

    QFont font(QLatin1String(Theme::fontFamily));
    font.setPixelSize(int(std::lround(10 * u)));
    font.setWeight(63);
    p.setFont(font);
    p.setPen(foreground);
    // The caption sits in an 18-unit band starting 24 units below the disc's centre, as wide as
    // the disc.
    p.drawText(QRectF(disc.left(), centre.y() + 24 * u, d, 18 * u), Qt::AlignCenter, caption());
}
