/*
 * Painting helpers shared by the home screen's cards: fonts and opacity, the heartbeat trace and
 * its partial drawing, signal bars, capsules, elided single lines, the hint pill and a spinner.
 * Each painting function saves and restores the painter, so the pen, brush, font and hints it sets
 * stay inside the call. tapPillLayout fits the label first, and paintTapPill draws only what that
 * layout chose.
 */
#include "ui/home/HomePainting.h"

#include "ui/common/Palette.h"
#include "ui/common/PlainLabel.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>
#include <cmath>

QFont homeFont(qreal size, QFont::Weight weight, qreal tracking) {
    // Sizes round to whole pixels, never below 1: 10.4 gives 10, 0.3 gives 1.
    QFont font = kitFont(std::max(1, int(std::lround(size))), weight);
    if (tracking != 0)
        font.setLetterSpacing(QFont::AbsoluteSpacing, tracking);
    return font;
}

// Sets the alpha outright instead of scaling the colour's own alpha.
QColor withOpacity(QColor color, qreal opacity) {
    color.setAlphaF(float(opacity));
    return color;
}

const std::vector<QPointF>& ecgPoints() {
    static const std::vector<QPointF> points{
        {0.00, 0.50}, {0.18, 0.50}, {0.22, 0.38}, {0.26, 0.50}, {0.33, 0.50}, {0.36, 0.72},
        {0.40, 0.08}, {0.45, 0.92}, {0.49, 0.50}, {0.60, 0.50}, {0.64, 0.38}, {0.68, 0.50},
        {0.75, 0.50}, {0.78, 0.72}, {0.82, 0.08}, {0.87, 0.92}, {0.91, 0.50}, {1.00, 0.50},
    };
    return points;
}

QPolygonF ecgPolyline(const QRectF& rect, double from, double to) {
    QPolygonF all;
    for (const QPointF& f : ecgPoints())
        all << QPointF(rect.left() + f.x() * rect.width(), rect.top() + f.y() * rect.height());
    if (from <= 0 && to >= 1)
        return all;
    // lengths[i] is the distance along the trace up to point i, so the last entry is the total
    // length.
    std::vector<qreal> lengths{0};
    for (qsizetype i = 1; i < all.size(); ++i)
        lengths.push_back(lengths.back() + QLineF(all[i - 1], all[i]).length());
    const qreal total = lengths.back();
    const qreal start = from * total;
    const qreal end = to * total;
    QPolygonF trimmed;
    if (end <= start)
        return trimmed;
    // Interpolates inside the first segment that reaches the distance; a zero-length segment gives
    // its start, and a distance past the total gives the last point.
    const auto pointAt = [&](qreal distance) {
        for (qsizetype i = 1; i < all.size(); ++i)
            if (distance <= lengths[std::size_t(i)]) {
                const qreal segment = lengths[std::size_t(i)] - lengths[std::size_t(i - 1)];
                const qreal f = segment > 0 ? (distance - lengths[std::size_t(i - 1)]) / segment : 0;
                return all[i - 1] + (all[i] - all[i - 1]) * f;
            }
        return all.back();
    };
    trimmed << pointAt(start);
    // Only vertices strictly between the cut points are kept: 0.25 to 0.75 yields the point at a
    // quarter of the length, the corners in the middle half, and the point at three quarters.
    for (qsizetype i = 1; i < all.size(); ++i)
        if (lengths[std::size_t(i)] > start && lengths[std::size_t(i)] < end)
            trimmed << all[i];
    trimmed << pointAt(end);
    return trimmed;
}

qreal signalBarsWidth(const QList<qreal>& heights) {
    // Four bars are 4 × 3 + 3 × 2 = 18 wide.
    return heights.isEmpty() ? 0 : heights.size() * 3 + (heights.size() - 1) * 2;
}

void paintSignalBars(QPainter& p, const QPointF& bottomLeft, const QList<qreal>& heights,
                     const QColor& color) {
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(color);
    qreal x = bottomLeft.x();
    for (qreal h : heights) {
        // A corner radius of half the width rounds each bar's ends; x steps 5, one bar and one
        // gap.
        p.drawRoundedRect(QRectF(x, bottomLeft.y() - h, 3, h), 1.5, 1.5);
        x += 5;
    }
    p.restore();
}

void paintCapsule(QPainter& p, const QRectF& rect, const QColor& fill, const QColor& stroke,
                  qreal strokeWidth) {
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    const qreal radius = rect.height() / 2;
    p.setPen(Qt::NoPen);
    p.setBrush(fill);
    p.drawRoundedRect(rect, radius, radius);
    // A default or fully transparent stroke draws no outline; the outline is inset by half its
    // width so it lies inside the rectangle.
    if (stroke.isValid() && stroke.alpha() > 0) {
        p.setBrush(Qt::NoBrush);
        p.setPen(QPen(stroke, strokeWidth));
        const qreal inset = strokeWidth / 2;
        p.drawRoundedRect(rect.adjusted(inset, inset, -inset, -inset), radius - inset, radius - inset);
    }
    p.restore();
}

void paintLine(QPainter& p, const QRectF& rect, const QString& text, const QFont& font, const QColor& color,
               Qt::Alignment alignment) {
    p.save();
    p.setFont(font);
    p.setPen(color);
    const QString shown = QFontMetricsF(font).elidedText(text, Qt::ElideRight, rect.width());
    p.drawText(rect, int(alignment | Qt::TextSingleLine), shown);
    p.restore();
}

namespace {

// The smallest size works out to (11 × 8 + 9) / 10 = 9, which is 8.8 rounded up, and the chrome to
// 32.
constexpr int kTapPillPixels = 11;
// 80 % of the label's size, in whole pixels.
constexpr int kTapPillSmallestPixels = (kTapPillPixels * 8 + 9) / 10;
// Padding, symbol and the space after it.
constexpr qreal kTapPillChrome = 9 + 9 + 5 + 9;

} // namespace

TapPillLayout tapPillLayout(const QString& text, qreal width) {
    const qreal room = std::max<qreal>(0, width - kTapPillChrome);
    TapPillLayout layout;
    layout.font = homeFont(kTapPillPixels, QFont::DemiBold);
    // The capsule keeps the height of the full-size label, so a smaller one does not move the face.
    const qreal height = 3 + 3 + QFontMetricsF(layout.font).height();
    qreal textW = 0;
    // Tries 11, 10 and 9 pixels and stops at the first size that fits; when none does, the font
    // stays at 9 and the label is elided at that size.
    for (int pixels = kTapPillPixels; pixels >= kTapPillSmallestPixels; --pixels) {
        layout.font.setPixelSize(pixels);
        textW = textWidth(text, layout.font);
        if (textW <= room)
            break;
    }
    layout.shown = text;
    if (textW > room) {
        layout.shown = QFontMetricsF(layout.font).elidedText(text, Qt::ElideRight, room);
        layout.elided = true;
        textW = textWidth(layout.shown, layout.font);
    }
    // A width of 100 leaves 68 of room, and a 50-wide label then makes a capsule 82 wide.
    layout.size = {std::min(width, kTapPillChrome + textW), height};
    return layout;
}

void paintTapPill(QPainter& p, const QRectF& rect, const TapPillLayout& layout, Symbol icon,
                  const QColor& tint) {
    paintCapsule(p, rect, withOpacity(Qt::white, 0.04), withOpacity(Qt::white, 0.14));
    // The label starts 14 past the inner left edge: the 9-wide symbol and the 5 after it.
    const QRectF inner = rect.adjusted(9, 3, -9, -3);
    paintSymbol(p, icon, QRectF(inner.left(), inner.center().y() - 4.5, 9, 9), tint, 1.5);
    // The label was fitted already; a pixel to spare for rounding.
    paintLine(p, QRectF(inner.left() + 14, inner.top(), inner.width() - 14 + 1, inner.height()), layout.shown,
              layout.font, Palette::textSoft(), Qt::AlignLeft | Qt::AlignVCenter);
}

namespace {
QRectF spinnerBox(const QRectF& rect) {
    const qreal side = std::min(rect.width(), rect.height());
    // The largest centred square, inset 1.5 on each side so the 3-wide pen stays inside it.
    return {rect.center().x() - side / 2 + 1.5, rect.center().y() - side / 2 + 1.5, side - 3, side - 3};
}
} // namespace

void paintSpinnerTrack(QPainter& p, const QRectF& rect, const QColor& tint) {
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(withOpacity(tint, 0.25), 3));
    p.drawEllipse(spinnerBox(rect));
    p.restore();
}

void paintSpinnerArc(QPainter& p, const QRectF& rect, const QColor& tint, double t) {
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(tint, 3, Qt::SolidLine, Qt::RoundCap));
    // Qt counts arc angles anticlockwise in sixteenths of a degree, so a start falling 360 degrees
    // per second of t turns the 100-degree arc clockwise once a second; t = 0.25 gives −90
    // degrees, −1440 in Qt's units.
    const int start = int(std::fmod(-t * 360.0, 360.0) * 16);
    p.drawArc(spinnerBox(rect), start, 100 * 16);
    p.restore();
}

void paintSpinner(QPainter& p, const QRectF& rect, const QColor& tint, double t) {
    paintSpinnerTrack(p, rect, tint);
    paintSpinnerArc(p, rect, tint, t);
}
