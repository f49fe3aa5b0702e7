#pragma once

#include <QColor>

// The shared screen colours: opaque sRGB, each made once on first use.
namespace Theme {

const QColor& background(); // window and root background
const QColor& cardFill();   // fill of QVCard
const QColor& raised();     // raised fields and rows
const QColor& stroke();     // outline of QVCard, dividers
const QColor& text();       // primary text
const QColor& textDim();    // secondary text
const QColor& blue();
const QColor& violet();
const QColor& lavender();
const QColor& green();
const QColor& red();
const QColor& amber();

} // namespace Theme
