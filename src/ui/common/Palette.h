#pragma once

#include <QColor>

// The home screen's own colours, beside the shared Theme ones: opaque sRGB, each made once on
// first use. Views that need transparency apply it where they paint.
namespace Palette {

const QColor& green();
const QColor& greenLight();
const QColor& teal();
const QColor& blue();
const QColor& blueLight();
const QColor& lavender();
const QColor& amber();
const QColor& rose();
const QColor& slateLight();
const QColor& slate();
const QColor& navy();
const QColor& ink();
const QColor& discMid();
const QColor& discEdge();
const QColor& textSoft();
// Light sky blue of the ring's and steps' small texts.
const QColor& skyText();
// The unlit track: a disabled ring, an empty readout bar, an idle trace.
const QColor& dimTrack();

} // namespace Palette

// An opaque sRGB colour from three fractions of 0 to 1.
QColor sRGBColor(double red, double green, double blue);

class QPalette;
class QWidget;

// The dark appearance the window and everything it presents are drawn in, from the Theme colours.
QPalette darkWindowPalette();
// Gives a window or dialog that dark appearance, and lets it pass it on to the windows it opens.
void useDarkAppearance(QWidget* widget);
