/*
 * Places sixteen 20 px labels at fixed points around a circle in a 330 px widget and animates them
 * only by restyling. Each tick rotates the label list by one and gives its first eight entries
 * rising alpha. The timer's predicate always returns true, so only DrawingTimer's own rules decide
 * when the dots turn.
 */
#include "ui/LoadingAnimation.h"

#include <QColor>
#include <QLabel>

namespace {

const QColor baseColor(QStringLiteral("#ff192870"));
const int dotSize = 20;
const int fadingDots = 8;
const QPoint dotPositions[] = {
    {155, 70},  {190, 75},  {220, 90}, {235, 120}, {240, 155}, {235, 190}, {220, 220}, {190, 235},
    {155, 240}, {120, 235}, {90, 220}, {75, 190},  {70, 155},  {75, 120},  {90, 90},   {120, 75}};

QString dotStyle(int alpha)
{
    QColor color = baseColor;
    color.setAlpha(alpha);
    return QStringLiteral("background-color: %1; border-radius: 10;")
        .arg(color.name(QColor::HexArgb));
}

} // namespace

LoadingAnimation::LoadingAnimation(QWidget *parent)
    : QWidget(parent)
    , drawing(this, tickMs, [] { return true; })
{
    resize(330, 330);
    int number = 1;
    for (const QPoint &position : dotPositions) {
        auto *label = new QLabel(this);
        label->setObjectName(QStringLiteral("label_%1").arg(number++));
        label->setGeometry(QRect(position, QSize(dotSize, dotSize)));
        // Every dot starts at alpha 5, the faintest the animation uses.
        label->setStyleSheet(dotStyle(5));
        labels.append(label);
    }
    connect(&drawing, &DrawingTimer::timeout, this, &LoadingAnimation::updateAnimation);
}

bool LoadingAnimation::isAnimating() const
{
    return drawing.isActive();
}

void LoadingAnimation::updateAnimation()
{
    // After the rotation, positions 0 to 7 get alpha 5, 37, and so on up to 229, with position 7
    // the brightest. A label keeps the 5 it got at position 0 while it moves through positions 8
    // to 15.
    labels.append(labels.takeFirst());
    for (int position = 0; position < fadingDots; ++position)
        labels.at(position)->setStyleSheet(dotStyle(5 + 32 * position));
}
