#pragma once

#include <QColor>
#include <QRectF>

class QPainter;

// The few line symbols the home screen's cards draw, painted to fit a square.
enum class HomeSymbol {
    power,
    checkShield,
    exclamationShield,
    xmark,
    lockShield,
    lockShieldFill,
    laptop,
    checkmark,
    chevronUp,
    chevronDown,
    eye,
    eyeSlash,
    lines3,
    sliders,
};

// `weight` scales the stroke: 1 regular, about 1.3 semibold, 1.5 bold.
void paintHomeSymbol(QPainter& painter, HomeSymbol symbol, const QRectF& box, const QColor& color,
                     qreal weight = 1.0);
