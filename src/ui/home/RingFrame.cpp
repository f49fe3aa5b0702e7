/*
 * Paints the home ring in layers, each cached as an image under a key made by serialising the
 * parts of the model it shows, so a frame repaints only what changed. The back image stacks the
 * halo, blobs, static ring and dots, and is recomposited only when one of them changed or the slow
 * clock ticked. CometBand writes the comets pixel by pixel into their own premultiplied image, and
 * each band erases its own last pixels before it paints again. Satellites and the face's motion
 * are painted live over the cached face; prepare may build a frame on a worker thread, and the
 * next paint adopts it first.
 */
#include "ui/home/RingFrame.h"

#include "config/Theme.h"
#include "ui/home/HomePainting.h"

#include <QDataStream>
#include <QIODevice>
#include <QPaintDevice>
#include <QPainter>
#include <algorithm>
#include <cmath>
#include <functional>

namespace {

// Area of the part of the disc of radius `rho` about the origin that lies in [0, x] × [0, y],
// for x, y ≥ 0.
double cornerArea(double rho, double x, double y) {
    // Clamping to the radius leaves the area unchanged, since the disc has nothing beyond it, and
    // keeps the square roots and asin in range.
    x = std::min(x, rho);
    y = std::min(y, rho);
    if (x * x + y * y <= rho * rho)
        return x * y;
    const auto primitive = [rho](double u) {
        return 0.5 * (u * std::sqrt(std::max(0.0, rho * rho - u * u)) +
                      rho * rho * std::asin(std::min(1.0, u / rho)));
    };
    const double xs = std::sqrt(std::max(0.0, rho * rho - y * y));
    // Columns up to xs, where the circle reaches height y, are full height; from xs to x the
    // circle's height is integrated through primitive, an antiderivative of sqrt(rho² − u²). With
    // rho = x = y = 1, xs is 0 and the area is π/4, the quarter disc.
    return y * xs + primitive(x) - primitive(xs);
}

// The same for a signed corner: the area counts negative where x or y is.
double signedCornerArea(double rho, double x, double y) {
    const double area = cornerArea(rho, std::abs(x), std::abs(y));
    return (x < 0) != (y < 0) ? -area : area;
}

// Area of the disc of radius `rho` about the origin inside the rectangle [x0, x1] × [y0, y1].
double discInRect(double rho, double x0, double y0, double x1, double y1) {
    if (rho <= 0)
        return 0;
    // Inclusion and exclusion over the four signed corners gives the area for a rectangle
    // anywhere, even one that straddles an axis: [−1, 1] × [0, 1] with rho 1 is π/4 − (−π/4) =
    // π/2, the upper half disc.
    return signedCornerArea(rho, x1, y1) - signedCornerArea(rho, x0, y1) - signedCornerArea(rho, x1, y0) +
           signedCornerArea(rho, x0, y0);
}

// Coverage in the raster's terms: 256 steps to a pixel, at most 255.
quint8 toCover(double share) {
    // A share of 0.5 gives 128, a whole pixel 255, and anything under 1/256 gives 0, which callers
    // skip.
    return quint8(std::clamp(int(share * 256), 0, 255));
}

// Scales each 8-bit channel by a / 255 with rounding, two channels at a time: red and blue in the
// low mask, then alpha and green shifted down by 8. A channel of 255 with a = 128 becomes 128.
quint32 byteMul(quint32 pixel, uint a) {
    quint32 t = (pixel & 0xff00ff) * a;
    t = (t + ((t >> 8) & 0xff00ff) + 0x800080) >> 8;
    t &= 0xff00ff;
    pixel = ((pixel >> 8) & 0xff00ff) * a;
    pixel = (pixel + ((pixel >> 8) & 0xff00ff) + 0x800080);
    pixel &= 0xff00ff00;
    return pixel | t;
}

// `source` over `dest`, both premultiplied.
quint32 over(quint32 source, quint32 dest) {
    // The destination keeps the share that the source's alpha leaves uncovered, and the source is
    // added on top; an opaque source replaces it.
    return source + byteMul(dest, 255 - (source >> 24));
}

double normalised(double degrees) {
    degrees = std::fmod(degrees, 360.0);
    return degrees < 0 ? degrees + 360.0 : degrees;
}

QByteArray keyOf(const std::function<void(QDataStream&)>& write) {
    QByteArray key;
    QDataStream stream(&key, QIODevice::WriteOnly);
    write(stream);
    return key;
}

QByteArray staticKey(const RingViewModel& m) {
    return keyOf([&](QDataStream& s) {
        // Progress enters the key only in the connecting tone, so only there does it redraw the
        // static layer; the trace's length is written before its entries.
        s << int(m.tone) << (m.tone == RingTone::connecting ? m.progress : 0.0) << quint32(m.trace.size());
        for (bool answered : m.trace)
            s << answered;
    });
}

// What the disc and the face show, all but their moving part.
QByteArray faceKey(const RingViewModel& m) {
    return keyOf([&](QDataStream& s) {
        s << int(m.tone) << int(m.face) << m.enabled;
        // Each face adds only the fields it shows, and the stopping face adds none; the connected
        // face's timer seconds are in its key, so that face is redrawn whenever they change.
        switch (m.face) {
        case RingFace::idle:
            s << m.idle.title << m.idle.titleColor << m.idle.latencyText.has_value()
              << m.idle.latencyText.value_or(QString());
            break;
        case RingFace::connected: {
            const ConnectedFaceModel& f = m.connected;
            s << f.trouble << f.tone << f.status << f.statusColor << f.timer.hours << f.timer.minutes
              << f.timer.seconds << f.latency << f.quality << f.barsColor << f.sweep;
            break;
        }
        case RingFace::connecting: {
            const ConnectingFaceModel& f = m.connecting;
            s << f.step << f.title << f.progress << f.percent << f.elapsed;
            break;
        }
        case RingFace::stopping:
            break;
        }
    });
}

QImage makeImage(int side, qreal ratio) {
    // The device size rounds up, so side 201 at ratio 1.5 gives 302 pixels; the fill matters
    // because a new QImage's contents are undefined.
    QImage image(int(std::ceil(side * ratio)), int(std::ceil(side * ratio)),
                 QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(ratio);
    image.fill(Qt::transparent);
    return image;
}

} // namespace

// All lengths here are device pixels. The constructor collects every pixel that the band between
// the two circles touches, with its exact coverage, and sorts them by the angle of their centres
// so paint can find an arc's pixels by binary search.
CometBand::CometBand(int side, double radius, double halfWidth)
    : m_side(side), m_radius(radius), m_halfWidth(halfWidth) {
    const double c = side / 2.0;
    // Qt's raster draws a stroked circle a little inside the true one: it follows the curves with
    // short chords, which cut the outer edge by about a thirtieth of a pixel and the inner edge by
    // less. The band's edges sit where Qt's do.
    const double outer = radius + halfWidth - 0.03;
    const double inner = radius - halfWidth - 0.006;
    const int from = std::max(0, int(std::floor(c - outer - 1)));
    const int to = std::min(side, int(std::ceil(c + outer + 1)));
    for (int y = from; y < to; ++y) {
        const double y0 = y - c;
        const double y1 = y0 + 1;
        // std::clamp(0.0, y0, y1) is the row's y nearest the centre, and 0 when the row straddles
        // it; farY is the row's farther edge.
        const double nearY = std::clamp(0.0, y0, y1);
        const double farY = std::max(std::abs(y0), std::abs(y1));
        // Only two short spans of a row can meet the band: the test below still decides each
        // pixel, and the spans are a pixel wider on each side than the circles they follow, so
        // every pixel left out is one the test would leave out.
        const double reach = std::sqrt(std::max(0.0, outer * outer - nearY * nearY));
        const int left = std::max(from, int(std::floor(c - reach)) - 2);
        const int right = std::min(to, int(std::ceil(c + reach)) + 2);
        int holeFrom = right;
        int holeTo = right;
        // A row has a hole only when it lies wholly within the inner circle's height; the hole is
        // narrowed by a pixel at each end, so every skipped pixel lies wholly inside the inner
        // circle.
        if (farY < inner) {
            const double hole = std::sqrt(inner * inner - farY * farY);
            holeFrom = int(std::ceil(c - hole)) + 1;
            holeTo = int(std::floor(c + hole)) - 1;
        }
        for (int x = left; x < right; ++x) {
            if (x >= holeFrom && x < holeTo) {
                x = holeTo - 1;
                continue;
            }
            const double x0 = x - c;
            const double x1 = x0 + 1;
            const double nearX = std::clamp(0.0, x0, x1);
            const double farX = std::max(std::abs(x0), std::abs(x1));
            const double nearest = std::hypot(nearX, nearY);
            const double farthest = std::hypot(farX, farY);
            if (nearest >= outer || farthest <= inner)
                continue;
            double share = 1;
            // A pixel wholly inside the band keeps share 1; one that crosses an edge gets the
            // exact area of the outer disc minus that of the inner disc within it.
            if (nearest < inner || farthest > outer)
                share = discInRect(outer, x0, y0, x1, y1) - discInRect(inner, x0, y0, x1, y1);
            const quint8 cover = toCover(share);
            if (cover == 0)
                continue;
            const double degrees = normalised(std::atan2(y0 + 0.5, x0 + 0.5) / kRingRadiansPerDegree);
            m_pixels.push_back({degrees, quint16(x), quint16(y), cover});
        }
    }
    std::sort(m_pixels.begin(), m_pixels.end(),
              [](const Pixel& a, const Pixel& b) { return a.degrees < b.degrees; });
}

// Slot i stands for share 1 − i / (n − 1), so the first slot is share 1. Shares at or past the
// last stop take its colour, those between two stops are interpolated, and those below the first
// stop keep the first colour; stops must not be empty. Halfway from transparent to opaque white,
// every component is 127.5, which is packed as 128.
CometBand::Colors CometBand::colors(const std::vector<RingComet::Stop>& stops) {
    // Qt's table runs over the conical gradient's own positions, anticlockwise: position q is the
    // comet's share 1 - q. Colours are interpolated premultiplied.
    Colors table{};
    const auto premultiplied = [](const QColor& color) {
        const QRgb rgba = color.rgba();
        const double a = qAlpha(rgba) / 255.0;
        return std::array<double, 4>{qAlpha(rgba) * 1.0, qRed(rgba) * a, qGreen(rgba) * a, qBlue(rgba) * a};
    };
    for (int i = 0; i < int(table.size()); ++i) {
        const double share = 1.0 - double(i) / double(table.size() - 1);
        std::array<double, 4> value = premultiplied(stops.front().color);
        if (share >= stops.back().at) {
            value = premultiplied(stops.back().color);
        } else {
            for (std::size_t k = 0; k + 1 < stops.size(); ++k) {
                if (share >= stops[k].at && share <= stops[k + 1].at) {
                    const double span = stops[k + 1].at - stops[k].at;
                    const double f = span > 0 ? (share - stops[k].at) / span : 0;
                    const auto a = premultiplied(stops[k].color);
                    const auto b = premultiplied(stops[k + 1].color);
                    for (int n = 0; n < 4; ++n)
                        value[n] = a[n] + f * (b[n] - a[n]);
                    break;
                }
            }
        }
        const auto byte = [](double v) { return quint32(std::clamp(int(std::lround(v)), 0, 255)); };
        table[i] = byte(value[0]) << 24 | byte(value[1]) << 16 | byte(value[2]) << 8 | byte(value[3]);
    }
    return table;
}

// Supersamples the pixel at 16 × 16 points, and a point counts when it lies inside either round
// cap or in the ring between the two radial lines. The count over 256 is the coverage, capped at
// 255, so 128 points give 128.
quint8 CometBand::endCover(int x, int y, double startDegrees) const {
    // The stroke near its ends: the band between the radial lines through its ends, and a round cap
    // at either end. Near one end the other end's line is half a turn away, so the two sides tests
    // stand for the arc's span.
    constexpr int kSamples = 16;
    const double c = m_side / 2.0;
    const double endDegrees = startDegrees + RingComet::spanDegrees;
    const QPointF from(std::cos(startDegrees * kRingRadiansPerDegree),
                       std::sin(startDegrees * kRingRadiansPerDegree));
    const QPointF to(std::cos(endDegrees * kRingRadiansPerDegree),
                     std::sin(endDegrees * kRingRadiansPerDegree));
    const QPointF ends[2] = {QPointF(c, c) + m_radius * from, QPointF(c, c) + m_radius * to};
    const double h2 = m_halfWidth * m_halfWidth;
    const double inner2 = (m_radius - m_halfWidth) * (m_radius - m_halfWidth);
    const double outer2 = (m_radius + m_halfWidth) * (m_radius + m_halfWidth);
    int inside = 0;
    for (int j = 0; j < kSamples; ++j) {
        const double dy = y + (j + 0.5) / kSamples - c;
        for (int i = 0; i < kSamples; ++i) {
            const double dx = x + (i + 0.5) / kSamples - c;
            bool in = false;
            for (const QPointF& end : ends) {
                const double ex = dx + c - end.x();
                const double ey = dy + c - end.y();
                in = in || ex * ex + ey * ey <= h2;
            }
            if (!in) {
                const double d2 = dx * dx + dy * dy;
                // Clockwise of the start's radial line and anticlockwise of the end's.
                in = d2 >= inner2 && d2 <= outer2 && from.x() * dy - from.y() * dx >= 0 &&
                     to.x() * dy - to.y() * dx <= 0;
            }
            inside += in ? 1 : 0;
        }
    }
    return quint8(std::min(255, inside * 256 / (kSamples * kSamples)));
}

// Clears only the pixels that the last paint wrote, then forgets them, so the image never needs a
// full clear.
void CometBand::erase(QImage& image) {
    auto* bits = reinterpret_cast<quint32*>(image.bits());
    const qsizetype stride = image.bytesPerLine() / 4;
    for (const auto& [x, y] : m_last)
        bits[y * stride + x] = 0;
    m_last.clear();
}

// Erases the band's last pixels, then blends each pixel of the arc from startDegrees, scaled by
// its cover, over the image; it returns the device-pixel box it wrote, which is empty when it
// wrote nothing.
QRect CometBand::paint(QImage& image, double startDegrees, const Colors& colors) {
    erase(image);
    if (m_pixels.empty())
        return {};
    auto* bits = reinterpret_cast<quint32*>(image.bits());
    const qsizetype stride = image.bytesPerLine() / 4;

    const double gradientStart = ringCometGradientStart(startDegrees);
    startDegrees = normalised(startDegrees);
    const double c = m_side / 2.0;
    // Pixels within this many degrees of an end may be cut by it or by its cap.
    const double margin = (m_halfWidth + 1.5) / std::max(m_radius, 1.0) / kRingRadiansPerDegree;
    const double endDegrees = startDegrees + RingComet::spanDegrees;
    const QPointF ends[2] = {{c + m_radius * std::cos(startDegrees * kRingRadiansPerDegree),
                              c + m_radius * std::sin(startDegrees * kRingRadiansPerDegree)},
                             {c + m_radius * std::cos(endDegrees * kRingRadiansPerDegree),
                              c + m_radius * std::sin(endDegrees * kRingRadiansPerDegree)}};
    // A pixel meets an end's cap or its cut only when its centre lies within half a diagonal of them.
    const double nearEnd2 = (m_halfWidth + 0.75) * (m_halfWidth + 0.75);
    const double from = normalised(startDegrees - margin);
    const double length = RingComet::spanDegrees + 2 * margin;
    // The walk starts at the first pixel at or after the window's start and wraps from the array's
    // end to its front. It makes at most one pass and stops at the first pixel beyond the window.
    auto first = std::lower_bound(m_pixels.begin(), m_pixels.end(), from,
                                  [](const Pixel& pixel, double degrees) { return pixel.degrees < degrees; });
    std::size_t index = std::size_t(first - m_pixels.begin());
    int left = m_side, top = m_side, right = -1, bottom = -1;
    for (std::size_t n = 0; n < m_pixels.size(); ++n, ++index) {
        if (index == m_pixels.size())
            index = 0;
        const Pixel& pixel = m_pixels[index];
        const double along = normalised(pixel.degrees - from);
        if (along > length)
            break;
        const double phi = normalised(pixel.degrees - startDegrees);
        const double px = pixel.x + 0.5;
        const double py = pixel.y + 0.5;
        bool end = false;
        for (const QPointF& e : ends)
            end = end || (px - e.x()) * (px - e.x()) + (py - e.y()) * (py - e.y()) < nearEnd2;
        quint8 cover = 0;
        // Pixels near an end take the smaller of their band cover and the supersampled end cover;
        // the others count only inside the span, which drops the margin's pixels away from the
        // ends.
        if (end)
            cover = std::min(pixel.cover, endCover(pixel.x, pixel.y, startDegrees));
        else if (phi <= RingComet::spanDegrees)
            cover = pixel.cover;
        if (cover == 0)
            continue;
        // The gradient's position of the pixel's centre, as Qt's conical gradient works it out from
        // the pixel's angle and wraps it into its table.
        const double theta = pixel.degrees > 180 ? pixel.degrees - 360.0 : pixel.degrees; // atan2's range
        // With gradientStart 0, a pixel at 90 degrees has q = 0.75 and takes the slot nearest
        // three quarters of the table; the modulo wraps a q past 1 back to the front.
        const double q = 1.0 - theta / 360.0 + gradientStart / 360.0;
        const int size = int(colors.size());
        int slot = int(q * double(size - 1) + 0.5) % size;
        if (slot < 0)
            slot += size;
        const quint32 color = byteMul(colors[std::size_t(slot)], cover);
        if (color == 0)
            continue;
        quint32& dest = bits[pixel.y * stride + pixel.x];
        dest = over(color, dest);
        m_last.emplace_back(pixel.x, pixel.y);
        left = std::min<int>(left, pixel.x);
        right = std::max<int>(right, pixel.x);
        top = std::min<int>(top, pixel.y);
        bottom = std::max<int>(bottom, pixel.y);
    }
    return right < left ? QRect() : QRect(QPoint(left, top), QPoint(right, bottom));
}

double RingFrame::slowTime(double t) {
    // Rounds t down to a whole slow frame: at 10 frames per second, 1.37 becomes 1.3, so whatever
    // is drawn at slowT changes in steps.
    return std::floor(t * slowFramesPerSecond) / slowFramesPerSecond;
}

void RingFrame::clear() {
    // A preparation under way is waited for, and what it made let go with the rest.
    m_prepared = {};
    // With m_keyed reset and every image null, the next paint recomputes all keys and repaints all
    // layers.
    m_keyed.reset();
    m_halo = {};
    m_static = {};
    m_blobs = {};
    m_back = {};
    m_backTime = -1;
    m_face = {};
    m_focus = {};
    m_comets = {};
    m_bands.clear();
    m_colors.clear();
}

// The lambda holds copies of the model and the arguments, so the worker shares nothing with this
// frame. Assigning a new future waits for one still pending, since a std::async future blocks in
// its destructor.
void RingFrame::prepare(const RingViewModel& model, double t, double slowT, int side, qreal ratio) {
    m_prepared = std::async(std::launch::async, [model, t, slowT, side, ratio] {
        // The same steps as a first frame, painting only into the frame's own images.
        auto made = std::make_unique<RingFrame>();
        made->updateKeys(model);
        made->makeBack(model, t, slowT, side, ratio);
        // The scratch image is thrown away: painting the comets only builds the new frame's comet
        // image, bands and colour tables.
        QImage scratch = makeImage(side, ratio);
        QPainter p(&scratch);
        made->paintComets(p, QPointF(0, 0), model, t, side, ratio);
        return made;
    });
}

// Takes the keys and every cached layer but the face, the focus ring and the face's motion, which
// this frame keeps.
void RingFrame::adopt(RingFrame&& made) {
    m_keyed = std::move(made.m_keyed);
    m_haloKey = std::move(made.m_haloKey);
    m_staticKey = std::move(made.m_staticKey);
    m_faceKey = std::move(made.m_faceKey);
    m_blobKeys = std::move(made.m_blobKeys);
    m_halo = std::move(made.m_halo);
    m_static = std::move(made.m_static);
    m_blobs = std::move(made.m_blobs);
    m_back = std::move(made.m_back);
    m_backTime = made.m_backTime;
    m_comets = std::move(made.m_comets);
    m_bands = std::move(made.m_bands);
    m_colors = std::move(made.m_colors);
}

// A false return means the layer can be reused; true means it was given a new transparent image
// for the caller to paint. The back and focus layers pass an empty key, so only a change of size
// or ratio, or a missing image, renews them.
bool RingFrame::fresh(Layer& layer, const QByteArray& key, int side, qreal ratio) {
    if (layer.key == key && layer.side == side && layer.ratio == ratio && !layer.image.isNull())
        return false;
    layer.key = key;
    layer.side = side;
    layer.ratio = ratio;
    layer.image = makeImage(side, ratio);
    return true;
}

void RingFrame::updateKeys(const RingViewModel& m) {
    if (m_keyed && *m_keyed == m)
        return;
    m_keyed = m;
    m_haloKey = keyOf([&](QDataStream& s) { s << ringToneColors(m.tone).accent; });
    m_staticKey = staticKey(m);
    m_faceKey = faceKey(m);
    // Blob keys hold only the colours of the blobs at time 0, so a blob's image is repainted when
    // its colour changes, not as it moves.
    const std::array<RingBlob, 3> blobs = ringBlobs(m, 0);
    for (std::size_t i = 0; i < blobs.size(); ++i)
        m_blobKeys[i] = keyOf([&](QDataStream& s) { s << blobs[i].color; });
}

void RingFrame::makeBack(const RingViewModel& m, double t, double slowT, int side, qreal ratio) {
    const QPointF c(side / 2.0, side / 2.0);
    const qreal R = side / 2.0;
    bool changed = false;
    // The halo's pulse lies within half its radius, all of it under the disc: the halo is still.
    if (fresh(m_halo, m_haloKey, side, ratio)) {
        QPainter p(&m_halo.image);
        p.setRenderHint(QPainter::Antialiasing);
        paintRingHalo(p, c, R, m, t);
        changed = true;
    }
    if (fresh(m_static, m_staticKey, side, ratio)) {
        QPainter p(&m_static.image);
        p.setRenderHint(QPainter::Antialiasing);
        paintRingStatic(p, c, R, m);
        changed = true;
    }
    const std::array<RingBlob, 3> blobs = ringBlobs(m, slowT);
    // The blob image is square, the blob's diameter rounded up plus 2: a RingBlob::radius of 0.5
    // with R 100 gives 102.
    const int blobSide = int(std::ceil(2 * RingBlob::radius * R)) + 2;
    for (std::size_t i = 0; i < blobs.size(); ++i) {
        if (fresh(m_blobs[i], m_blobKeys[i], blobSide, ratio)) {
            QPainter p(&m_blobs[i].image);
            p.setRenderHint(QPainter::Antialiasing);
            paintRingBlob(p, QPointF(blobSide / 2.0, blobSide / 2.0), R, blobs[i].color);
            changed = true;
        }
    }
    if (fresh(m_back, {}, side, ratio))
        changed = true;
    if (!changed && m_backTime == slowT)
        return;
    m_backTime = slowT;
    m_back.image.fill(Qt::transparent);
    QPainter p(&m_back.image);
    p.drawImage(QPointF(0, 0), m_halo.image);
    // Blobs land on whole device pixels: their gradients change by less than a level over half a pixel.
    const int blobDevice = m_blobs[0].image.width();
    for (std::size_t i = 0; i < blobs.size(); ++i) {
        const QPointF centre = ringBlobCentre(c, R, blobs[i]) * ratio;
        const QPointF at(std::round(centre.x() - blobDevice / 2.0) / ratio,
                         std::round(centre.y() - blobDevice / 2.0) / ratio);
        p.drawImage(at, m_blobs[i].image);
    }
    p.drawImage(QPointF(0, 0), m_static.image);
    p.setRenderHint(QPainter::Antialiasing);
    paintRingDots(p, c, R, m, slowT);
}

void RingFrame::paintComets(QPainter& p, const QPointF& topLeft, const RingViewModel& m, double t, int side,
                            qreal ratio) {
    // A change of device size or ratio replaces the comet image and drops the bands, whose pixel
    // lists belong to the old size.
    const std::vector<RingComet> comets = ringComets(m, side / 2.0, t);
    const int device = int(std::ceil(side * ratio));
    if (m_comets.isNull() || m_comets.width() != device || m_comets.devicePixelRatio() != ratio) {
        m_comets = makeImage(side, ratio);
        m_bands.clear();
    }
    QRect painted;
    for (std::size_t i = 0; i < comets.size(); ++i) {
        const RingComet& comet = comets[i];
        const double radius = comet.radius * ratio;
        const double half = comet.width * ratio / 2;
        // A band is rebuilt only when its radius or half-width in device pixels changes, and the
        // old band erases its pixels first.
        if (m_bands.size() <= i || m_bands[i]->radius() != radius || m_bands[i]->halfWidth() != half) {
            if (m_bands.size() > i && m_bands[i])
                m_bands[i]->erase(m_comets);
            m_bands.resize(std::max(m_bands.size(), i + 1));
            m_bands[i] = std::make_unique<CometBand>(device, radius, half);
        }
        // Colour tables are cached under tone × 2 + comet index, so the second comet of tone 3 is
        // key 7; each table is built once and then reused.
        const int key = int(m.tone) * 2 + int(i);
        auto colors = std::find_if(m_colors.begin(), m_colors.end(),
                                   [&](const auto& entry) { return entry.first == key; });
        if (colors == m_colors.end()) {
            m_colors.emplace_back(key, CometBand::colors(comet.stops));
            colors = m_colors.end() - 1;
        }
        painted |= m_bands[i]->paint(m_comets, comet.startDegrees, colors->second);
    }
    // A tone without comets clears what the others painted.
    for (std::size_t i = comets.size(); i < m_bands.size(); ++i)
        m_bands[i]->erase(m_comets);
    if (painted.isEmpty())
        return;
    // Only the written box is drawn: its device position divided by the ratio places it, and the
    // source rectangle stays in device pixels.
    p.drawImage(QPointF(topLeft.x() + painted.x() / ratio, topLeft.y() + painted.y() / ratio), m_comets,
                QRectF(painted));
}

// The square is the largest that fits, centred, with its side rounded up, and the layers go down
// as back, comets, satellites, face, motion and focus ring. get waits for an unfinished
// preparation and leaves the future invalid, so a prepared frame is adopted only once.
void RingFrame::paint(QPainter& p, const QRectF& square, const RingViewModel& m, const QDateTime& now,
                      double t, double slowT, bool focus) {
    const qreal ratio = p.device() ? p.device()->devicePixelRatioF() : 1.0;
    const int side = int(std::ceil(std::min(square.width(), square.height())));
    const QPointF topLeft = square.center() - QPointF(side / 2.0, side / 2.0);
    const QRectF local(0, 0, side, side);

    if (m_prepared.valid())
        adopt(std::move(*m_prepared.get()));
    updateKeys(m);
    makeBack(m, t, slowT, side, ratio);
    p.drawImage(topLeft, m_back.image);
    paintComets(p, topLeft, m, t, side, ratio);
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    p.translate(topLeft);
    paintRingSatellites(p, local.center(), side / 2.0, m, t);
    p.restore();

    // paintRingFace sets m_motion only when the face is repainted; at other times m_motion keeps
    // what the last repaint set.
    if (fresh(m_face, m_faceKey, side, ratio)) {
        QPainter face(&m_face.image);
        paintRingDisc(face, local, m);
        paintRingFace(face, local, m, now, t, &m_motion);
    }
    p.drawImage(topLeft, m_face.image);
    if (m_motion.kind != RingFaceMotion::Kind::none) {
        p.save();
        p.translate(topLeft);
        paintRingFaceMotion(p, m_motion, now, t);
        p.restore();
    }
    if (focus) {
        if (fresh(m_focus, {}, side, ratio)) {
            QPainter ring(&m_focus.image);
            ring.setRenderHint(QPainter::Antialiasing);
            ring.setPen(QPen(withOpacity(Theme::blue(), 0.5), 1.5));
            const qreal r = side / 2.0 - 1;
            ring.drawEllipse(local.center(), r, r);
        }
        p.drawImage(topLeft, m_focus.image);
    }
}
