#pragma once

#include <QColor>
#include <QFont>
#include <QRectF>
#include <QString>

class QPainter;

// A ring face's text has its size and no line limit: it wraps at word boundaries first, and only
// where the wrapped text still does not fit (a word wider than the face, or more lines than the
// face has room for) is the font made smaller, a pixel at a time, down to `minimumPixelSize`.
struct FaceTextLayout {
    QFont font;
    qreal height = 0; // of the wrapped lines
    int lines = 0;
};
FaceTextLayout layoutFaceText(const QString& text, const QFont& font, qreal width, qreal maxHeight,
                              int minimumPixelSize = 11);

// The laid-out text, centred line by line, from the top of `rect`.
void paintFaceText(QPainter& p, const QRectF& rect, const QString& text, const FaceTextLayout& layout,
                   const QColor& color);
