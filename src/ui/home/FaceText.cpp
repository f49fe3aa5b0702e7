/*
 * Fits a ring face's text into a width and a height by trying pixel sizes from the font's own down
 * to the minimum. It keeps the first size at which no single word is wider than the face and the
 * wrapped block is no taller than the room. paintFaceText draws with the chosen font and the same
 * flags, so what is drawn wraps exactly as it was measured.
 */
#include "ui/home/FaceText.h"

#include "ui/common/PlainLabel.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QRegularExpression>
#include <algorithm>
#include <cmath>

namespace {

constexpr int kFlags = Qt::AlignHCenter | Qt::AlignTop | Qt::TextWordWrap;

// Lines and height of `text` wrapped into `width`; nothing when a word alone is wider.
bool measure(const QString& text, const QFont& font, qreal width, FaceTextLayout& out) {
    const QFontMetricsF metrics(font);
    static const QRegularExpression spaces(QStringLiteral("\\s+"));
    for (const QString& word : text.split(spaces, Qt::SkipEmptyParts))
        if (textWidth(word, font) > width)
            return false;
    // A box 1e6 tall leaves the height unbounded, so the rectangle returned is the whole wrapped
    // block.
    const QRectF bounds = metrics.boundingRect(QRectF(0, 0, width, 1e6), kFlags, text);
    out.font = font;
    out.height = bounds.height();
    // A height of 51 with a line spacing of 17 gives 3 lines; a single line never counts as 0.
    out.lines = std::max(1, int(std::lround(bounds.height() / metrics.lineSpacing())));
    return true;
}

} // namespace

FaceTextLayout layoutFaceText(const QString& text, const QFont& font, qreal width, qreal maxHeight,
                              int minimumPixelSize) {
    FaceTextLayout layout;
    QFont sized = font;
    const int start =
        font.pixelSize() > 0 ? font.pixelSize() : int(std::lround(QFontMetricsF(font).height()));
    // A font already below the minimum is tried once, at its own size; otherwise a font of 20
    // pixels with the default minimum tries 20 down to 11.
    for (int size = start; size >= std::min(start, minimumPixelSize); --size) {
        sized.setPixelSize(size);
        if (measure(text, sized, width, layout) && layout.height <= maxHeight)
            return layout;
    }
    // Nothing fits: the smallest size, wrapped anywhere.
    const QFontMetricsF metrics(sized);
    layout.font = sized;
    layout.height = metrics.boundingRect(QRectF(0, 0, width, 1e6), kFlags, text).height();
    layout.lines = std::max(1, int(std::lround(layout.height / metrics.lineSpacing())));
    return layout;
}

void paintFaceText(QPainter& p, const QRectF& rect, const QString& text, const FaceTextLayout& layout,
                   const QColor& color) {
    p.save();
    p.setFont(layout.font);
    p.setPen(color);
    p.drawText(rect, kFlags, text);
    p.restore();
}
