/*
 * Paints the ring's layers and the disc's face for a RingViewModel. paintRing draws them back to
 * front in one pass: the canvas (halo, blobs, track and ticks, comets, dot ring, satellites), then
 * the disc over its centre, then the face on the disc. Each layer also has its own function, so
 * still parts can be drawn once into images and only the moving parts redrawn each frame. A face
 * is built as a list of FaceRow entries whose heights stackRows adds up to centre the block. When
 * a RingFaceMotion is passed, the spinner and heartbeat faces draw only their still part and
 * record the box, kind and colour for paintRingFaceMotion.
 */
#include "ui/home/RingPainter.h"

#include "config/Theme.h"
#include "config/Translate.h"
#include "ui/common/Palette.h"
#include "ui/home/FaceText.h"
#include "ui/home/HomePainting.h"

#include <QConicalGradient>
#include <QFontMetricsF>
#include <QPaintDevice>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>
#include <algorithm>
#include <cmath>
#include <functional>

namespace {

// With y growing downward, larger angles turn clockwise on screen: 0 is right, 90 is straight down
// and -90 is the top, for example (c.x, c.y - r).
QPointF onCircle(const QPointF& c, qreal r, qreal degrees) {
    return {c.x() + r * std::cos(degrees * kRingRadiansPerDegree),
            c.y() + r * std::sin(degrees * kRingRadiansPerDegree)};
}

// The same colour at zero opacity, used as a gradient end so that only the opacity changes along
// the fade.
QColor clear(const QColor& color) {
    return withOpacity(color, 0);
}

// A comet stroked along a clockwise arc with a gradient that starts at the arc's start and runs
// clockwise. Qt's conical gradient runs anticlockwise, so its stops are mirrored.
void strokeComet(QPainter& p, const QPointF& c, const RingComet& comet) {
    // Qt's conical angle grows anticlockwise, so negating the clockwise start puts the gradient's
    // origin at the comet's start. ringCometGradientStart first brings the start into [0, 360).
    QConicalGradient gradient(c, -ringCometGradientStart(comet.startDegrees));
    for (const RingComet::Stop& stop : comet.stops)
        gradient.setColorAt(1.0 - stop.at, stop.color);
    QPen pen(QBrush(gradient), comet.width, Qt::SolidLine, Qt::RoundCap);
    p.setPen(pen);
    p.setBrush(Qt::NoBrush);
    // The round caps reach half a pen width past both ends of the arc.
    p.drawPath(clockwiseArc(c, comet.radius, comet.startDegrees, RingComet::spanDegrees));
}

void fillDot(QPainter& p, const QPointF& centre, qreal diameter, const QColor& color) {
    p.setPen(Qt::NoPen);
    p.setBrush(color);
    p.drawEllipse(centre, diameter / 2, diameter / 2);
}

// Rows of a face, stacked and centred in the disc.
struct FaceRow {
    qreal height;
    std::function<void(QPainter&, const QRectF&)> paint;
};

// Adds the heights plus one spacing between each pair, then starts half that total above the
// area's centre. For example, rows of 20 and 30 with spacing 4 in an area centred at y 100 give a
// total of 54, so they start at 73 and 97. Nothing is clipped: taller rows spill past the area. No
// rows paint nothing.
void stackRows(QPainter& p, const QRectF& area, const std::vector<FaceRow>& rows, qreal spacing) {
    qreal total = 0;
    for (const FaceRow& row : rows)
        total += row.height;
    total += spacing * qreal(rows.size() > 0 ? rows.size() - 1 : 0);
    qreal y = area.center().y() - total / 2;
    for (const FaceRow& row : rows) {
        row.paint(p, QRectF(area.left(), y, area.width(), row.height));
        y += row.height + spacing;
    }
}

qreal lineHeight(const QFont& font) {
    return QFontMetricsF(font).height();
}

// Bar heights passed to signalBarsWidth and paintSignalBars by the face rows.
const QList<qreal> kBars{5, 8, 11, 14};

FaceRow spacedLabelRow(const QString& text, const QColor& color, std::optional<Symbol> symbol = std::nullopt,
                       QColor symbolColor = {}) {
    const QFont font = homeFont(10.5, QFont::Bold, 1.7);
    // Captures by value because the row is returned and painted after this function ends.
    return {lineHeight(font), [=](QPainter& p, const QRectF& r) {
                // 17 leaves room for the 12-wide symbol and a 5-pixel gap. The text width is
                // clamped so that symbol and text fit the row, and the pair is centred together.
                const qreal textW = std::min(textWidth(text, font), r.width() - (symbol ? 17 : 0));
                const qreal width = textW + (symbol ? 17 : 0);
                qreal x = r.center().x() - width / 2;
                if (symbol) {
                    paintSymbol(p, *symbol, QRectF(x, r.center().y() - 6, 12, 12), symbolColor, 1.3);
                    x += 17;
                }
                paintLine(p, QRectF(x, r.top(), textW + 2, r.height()), text, font, color,
                          Qt::AlignLeft | Qt::AlignVCenter);
            }};
}

FaceRow tapPillRow(const QString& text, qreal width, Symbol icon, const QColor& tint) {
    const TapPillLayout pill = tapPillLayout(text, width);
    return {pill.size.height(), [=](QPainter& p, const QRectF& r) {
                const qreal w = pill.size.width();
                paintTapPill(p, QRectF(r.center().x() - w / 2, r.top(), w, r.height()), pill, icon, tint);
            }};
}

// The row lambdas capture locals by reference. This holds only because stackRows paints them
// before the function returns.
void paintIdleFace(QPainter& p, const QRectF& area, qreal core, const RingViewModel& m) {
    std::vector<FaceRow> rows;
    // d is the power disc's diameter, 0.3 of the disc.
    const qreal d = 0.3 * core;
    rows.push_back({d, [&](QPainter& p, const QRectF& r) {
                        const QRectF disc(r.center().x() - d / 2, r.top(), d, d);
                        QRadialGradient gradient(disc.center(), d / 2);
                        gradient.setColorAt(0, m.enabled ? Theme::blue() : Palette::dimTrack());
                        gradient.setColorAt(1, m.enabled ? QColor(37, 99, 235) : QColor(22, 32, 51));
                        p.setPen(Qt::NoPen);
                        p.setBrush(gradient);
                        p.drawEllipse(disc);
                        const qreal s = 0.45 * d;
                        paintSymbol(p, Symbol::power,
                                    QRectF(disc.center().x() - s / 2, disc.center().y() - s / 2, s, s),
                                    m.enabled ? QColor(Qt::white) : Palette::slate(), 1.3);
                    }});
    const QFont font = homeFont(13, QFont::Medium);
    // Reserves the latency row and its 6-pixel gap, so the title is laid out in what is left: the
    // area's height minus the disc, one gap and this row.
    const qreal latencyH = m.idle.latencyText ? 6 + std::max<qreal>(14, lineHeight(font)) : 0;
    const FaceTextLayout title = layoutFaceText(m.idle.title, homeFont(22, QFont::Bold), area.width(),
                                                area.height() - d - 6 - latencyH);
    rows.push_back({title.height, [&](QPainter& p, const QRectF& r) {
                        paintFaceText(p, r, m.idle.title, title, m.idle.titleColor);
                    }});
    if (m.idle.latencyText) {
        // Captures the font by value and the model by reference.
        rows.push_back({std::max<qreal>(14, lineHeight(font)), [&m, font](QPainter& p, const QRectF& r) {
                            const qreal barsW = signalBarsWidth(kBars);
                            const qreal textW = textWidth(*m.idle.latencyText, font);
                            // Bars, a 6-pixel gap and the text are centred as one group. The bars
                            // are placed 7 below the row's centre.
                            const qreal x = r.center().x() - (barsW + 6 + textW) / 2;
                            paintSignalBars(p, QPointF(x, r.center().y() + 7), kBars, Palette::green());
                            paintLine(p, QRectF(x + barsW + 6, r.top(), textW + 2, r.height()),
                                      *m.idle.latencyText, font, Palette::skyText(),
                                      Qt::AlignLeft | Qt::AlignVCenter);
                        }});
    }
    stackRows(p, area, rows, 6);
}

void paintTimer(QPainter& p, const QRectF& r, const TimerBlocks& timer) {
    const QFont digits = homeFont(26, QFont::DemiBold);
    const QFont unit = homeFont(8, QFont::Bold, 1.3);
    const QFont colon = homeFont(21, QFont::Medium);
    const qreal colonW = textWidth(QStringLiteral(":"), colon) + 0;
    // Three 38-wide slots plus two colons. Each slot's text goes in a 58-wide rect starting 10 to
    // its left, so it is centred over the slot, from x-10 to x+48.
    const qreal total = 38 * 3 + colonW * 2;
    qreal x = r.center().x() - total / 2;
    // Advances the shared x, so the calls below lay the blocks out left to right. Values are
    // zero-padded to two digits (5 becomes "05"); wider values keep all their digits.
    const auto block = [&](qint64 value, const char* unitText) {
        const QString text = QString::number(value).rightJustified(2, QLatin1Char('0'));
        const qreal dh = lineHeight(digits);
        paintLine(p, QRectF(x - 10, r.top(), 58, dh), text, digits, Theme::text());
        paintLine(p, QRectF(x - 10, r.top() + dh, 58, lineHeight(unit)),
                  translate(QString::fromUtf8(unitText)), unit, Palette::slate());
        x += 38;
    };
    const auto separator = [&] {
        paintLine(p, QRectF(x, r.top() + 2, colonW, lineHeight(colon)), QStringLiteral(":"), colon,
                  QColor(75, 91, 128));
        x += colonW;
    };
    block(timer.hours, "HRS");
    separator();
    block(timer.minutes, "MIN");
    separator();
    block(timer.seconds, "SEC");
}

// Rows from top to bottom: status with a shield, the timer, the heartbeat trace, latency and
// quality, and the disconnect pill.
void paintConnectedFace(QPainter& p, const QRectF& area, qreal core, const RingViewModel& m,
                        const QDateTime& now, RingFaceMotion* motion) {
    const ConnectedFaceModel& f = m.connected;
    std::vector<FaceRow> rows;
    rows.push_back(spacedLabelRow(f.status, f.statusColor,
                                  f.trouble ? Symbol::exclamationShield : Symbol::checkShield, f.tone));
    // Matches the heights of paintTimer's digit line and unit line.
    const qreal timerH = lineHeight(homeFont(26, QFont::DemiBold)) + lineHeight(homeFont(8, QFont::Bold));
    rows.push_back({timerH, [&](QPainter& p, const QRectF& r) { paintTimer(p, r, f.timer); }});
    // The dim trace is always drawn. When a motion record is given, the lit sweep is left to
    // paintRingFaceMotion each frame. Otherwise it is drawn now from heartbeatTrim(now). A lit
    // part of fewer than two points is skipped.
    rows.push_back({15, [&](QPainter& p, const QRectF& r) {
                        const qreal w = 0.52 * core;
                        const QRectF box(r.center().x() - w / 2, r.top(), w, 15);
                        p.setPen(
                            QPen(withOpacity(f.tone, 0.22), 1.6, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
                        p.setBrush(Qt::NoBrush);
                        p.drawPolyline(ecgPolyline(box));
                        if (motion && f.sweep) {
                            *motion = {RingFaceMotion::Kind::heartbeat, box, f.tone};
                        } else if (f.sweep) {
                            const auto [from, to] = heartbeatTrim(now);
                            const QPolygonF lit = ecgPolyline(box, from, to);
                            if (lit.size() > 1) {
                                p.setPen(QPen(f.tone, 1.9, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
                                p.drawPolyline(lit);
                            }
                        }
                    }});
    const QFont latencyFont = homeFont(13, QFont::Medium);
    const QFont qualityFont = homeFont(12, QFont::Bold);
    rows.push_back({std::max<qreal>(14, lineHeight(latencyFont)), [&](QPainter& p, const QRectF& r) {
                        const qreal barsW = signalBarsWidth(kBars);
                        const qreal latencyW = textWidth(f.latency, latencyFont);
                        // The quality text is clamped so that bars, two 6-pixel gaps, latency and
                        // quality together fit the row's width.
                        const qreal qualityW =
                            std::min(textWidth(f.quality, qualityFont), r.width() - barsW - 12 - latencyW);
                        const qreal x = r.center().x() - (barsW + 6 + latencyW + 6 + qualityW) / 2;
                        paintSignalBars(p, QPointF(x, r.center().y() + 7), kBars, f.barsColor);
                        paintLine(p, QRectF(x + barsW + 6, r.top(), latencyW + 1, r.height()), f.latency,
                                  latencyFont, Theme::text(), Qt::AlignLeft | Qt::AlignVCenter);
                        paintLine(p, QRectF(x + barsW + 12 + latencyW, r.top(), qualityW + 1, r.height()),
                                  f.quality, qualityFont, f.tone, Qt::AlignLeft | Qt::AlignVCenter);
                    }});
    rows.push_back(tapPillRow(translate(QStringLiteral("Click to disconnect")), area.width(), Symbol::power,
                              Palette::rose()));
    stackRows(p, area, rows, 4);
}

// Rows: the step label, a title of up to two lines, a progress trace, the percent, the elapsed
// text and the cancel pill.
void paintConnectingFace(QPainter& p, const QRectF& area, qreal core, const RingViewModel& m) {
    const ConnectingFaceModel& f = m.connecting;
    std::vector<FaceRow> rows;
    rows.push_back(spacedLabelRow(f.step, Palette::skyText()));
    const QFont title = homeFont(17, QFont::Bold);
    const QFontMetricsF titleMetrics(title);
    // Measured in a box 1000 high, so the wrap is never cut short. The height is then capped at
    // two lines, and the clip while painting keeps any third line out.
    const QRectF titleBounds = titleMetrics.boundingRect(QRectF(0, 0, area.width(), 1000),
                                                         Qt::AlignHCenter | Qt::TextWordWrap, f.title);
    const qreal titleH = std::min(titleBounds.height(), titleMetrics.height() * 2);
    rows.push_back({titleH, [&](QPainter& p, const QRectF& r) {
                        p.save();
                        p.setFont(title);
                        p.setPen(Theme::text());
                        p.setClipRect(r);
                        p.drawText(r, int(Qt::AlignHCenter | Qt::AlignTop | Qt::TextWordWrap), f.title);
                        p.restore();
                    }});
    // The dim full trace, with the blue part drawn over it from 0 to f.progress.
    rows.push_back({20, [&](QPainter& p, const QRectF& r) {
                        const qreal w = 0.56 * core;
                        const QRectF box(r.center().x() - w / 2, r.top(), w, 20);
                        p.setBrush(Qt::NoBrush);
                        p.setPen(QPen(Palette::dimTrack(), 1.6, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
                        p.drawPolyline(ecgPolyline(box));
                        p.setPen(QPen(Palette::blue(), 1.8, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
                        p.drawPolyline(ecgPolyline(box, 0, f.progress));
                    }});
    const QFont percent = homeFont(20, QFont::DemiBold);
    rows.push_back({lineHeight(percent), [&](QPainter& p, const QRectF& r) {
                        paintLine(p, r, f.percent, percent, Theme::text());
                    }});
    const QFont elapsed = homeFont(10, QFont::Normal);
    const QFontMetricsF elapsedMetrics(elapsed);
    const qreal elapsedH = std::min(
        elapsedMetrics
            .boundingRect(QRectF(0, 0, area.width(), 1000), Qt::AlignHCenter | Qt::TextWordWrap, f.elapsed)
            .height(),
        elapsedMetrics.height() * 2);
    // At least one line high and at most two. Unlike the title, it is not clipped.
    rows.push_back({std::max(elapsedH, elapsedMetrics.height()), [&](QPainter& p, const QRectF& r) {
                        p.save();
                        p.setFont(elapsed);
                        p.setPen(Palette::slateLight());
                        p.drawText(r, int(Qt::AlignHCenter | Qt::AlignTop | Qt::TextWordWrap), f.elapsed);
                        p.restore();
                    }});
    rows.push_back(tapPillRow(translate(QStringLiteral("Click to cancel")), area.width(), Symbol::xmark,
                              Palette::skyText()));
    stackRows(p, area, rows, 4);
}

// The title gets the area's height minus the 22-pixel spinner and the 8-pixel gap used by
// stackRows.
void paintStoppingFace(QPainter& p, const QRectF& area, double t, RingFaceMotion* motion) {
    const QString text = translate(QStringLiteral("Disconnecting…"));
    const FaceTextLayout title =
        layoutFaceText(text, homeFont(17, QFont::Bold), area.width(), area.height() - 22 - 8);
    std::vector<FaceRow> rows;
    rows.push_back({22, [&](QPainter& p, const QRectF& r) {
                        const QRectF box(r.center().x() - 11, r.top(), 22, 22);
                        // With a motion record, only the track is drawn here and the arc is left
                        // to paintRingFaceMotion. Without one, the whole spinner is drawn at time
                        // t.
                        if (motion) {
                            paintSpinnerTrack(p, box, Palette::amber());
                            *motion = {RingFaceMotion::Kind::spinner, box, Palette::amber()};
                        } else {
                            paintSpinner(p, box, Palette::amber(), t);
                        }
                    }});
    rows.push_back({title.height,
                    [&](QPainter& p, const QRectF& r) { paintFaceText(p, r, text, title, Theme::text()); }});
    stackRows(p, area, rows, 8);
}

} // namespace

// Draws only what does not depend on time, so it can be kept while the store's state holds.
void paintRingStatic(QPainter& p, const QPointF& c, qreal R, const RingViewModel& m) {
    const RingToneColors& colors = ringToneColors(m.tone);
    // Track.
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(withOpacity(Qt::white, 0.08), 0.6));
    p.drawEllipse(c, 0.985 * R, 0.985 * R);

    // Ticks.
    for (int k = 0; k < 60; ++k) {
        const RingTick tick = ringTick(k, m.trace, m.tone);
        const double angle = 6.0 * k - 90;
        p.setPen(QPen(tick.color, tick.width, Qt::SolidLine, Qt::RoundCap));
        p.drawLine(onCircle(c, (tick.radius - tick.length / 2) * R, angle),
                   onCircle(c, (tick.radius + tick.length / 2) * R, angle));
    }

    // Step arcs.
    if (m.tone == RingTone::connecting) {
        for (const StepArcFill& arc : stepArcFills(m.progress)) {
            p.setPen(QPen(Palette::navy(), 0.0672 * R, Qt::SolidLine, Qt::RoundCap));
            p.drawPath(clockwiseArc(c, 0.9 * R, arc.startDegrees, 70));
            if (arc.spanDegrees > 0) {
                p.setPen(QPen(arc.color, 0.042 * R, Qt::SolidLine, Qt::RoundCap));
                p.drawPath(clockwiseArc(c, 0.9 * R, arc.startDegrees, arc.spanDegrees));
            }
        }
    }

    // Inner circle.
    p.setPen(QPen(withOpacity(colors.accent, 0.18), 1));
    // At 0.8R, the same radius the first comet rides on.
    p.drawEllipse(c, 0.8 * R, 0.8 * R);
}

// arcMoveTo starts the path at the arc's first point, so there is no segment from the origin. For
// example, start 90 and span 70 become Qt's -90 and -70, which sweep clockwise on screen from
// straight down.
QPainterPath clockwiseArc(const QPointF& centre, qreal radius, qreal startDegrees, qreal spanDegrees) {
    const QRectF box(centre.x() - radius, centre.y() - radius, 2 * radius, 2 * radius);
    QPainterPath path;
    // Qt's angles grow anticlockwise: both the start and the span change sign.
    path.arcMoveTo(box, -startDegrees);
    path.arcTo(box, -startDegrees, -spanDegrees);
    return path;
}

// Three blobs 125 and 245 degrees apart turn together at 18 degrees a second. The third is teal
// only when connected.
std::array<RingBlob, 3> ringBlobs(const RingViewModel& m, double t) {
    const RingToneColors& colors = ringToneColors(m.tone);
    const double a = 18 * t;
    return {{
        {a, colors.accent},
        {a + 125, Theme::violet()},
        {a + 245, m.tone == RingTone::connected ? Palette::teal() : Palette::blue()},
    }};
}

void paintRingHalo(QPainter& p, const QPointF& c, qreal R, const RingViewModel& m, double t) {
    const RingToneColors& colors = ringToneColors(m.tone);
    // pulse runs from 0 to 1 with a period of about 3.9 seconds (2π/1.6), so the centre's opacity
    // swings from 0.20 to 0.28.
    const double pulse = 0.5 + 0.5 * std::sin(1.6 * t);
    QRadialGradient halo(c, R);
    halo.setColorAt(0, withOpacity(colors.accent, 0.20 + 0.08 * pulse));
    halo.setColorAt(0.5, withOpacity(colors.accent, 0.05));
    halo.setColorAt(1, clear(colors.accent));
    p.setPen(Qt::NoPen);
    p.setBrush(halo);
    p.drawEllipse(c, R, R);
}

void paintRingBlob(QPainter& p, const QPointF& centre, qreal R, const QColor& color) {
    QRadialGradient blob(centre, RingBlob::radius * R);
    blob.setColorAt(0, withOpacity(color, 0.2));
    blob.setColorAt(1, clear(color));
    p.setPen(Qt::NoPen);
    p.setBrush(blob);
    p.drawEllipse(centre, RingBlob::radius * R, RingBlob::radius * R);
}

QPointF ringBlobCentre(const QPointF& c, qreal R, const RingBlob& blob) {
    // Blob centres orbit at 0.36R.
    return onCircle(c, 0.36 * R, blob.degrees);
}

double ringCometGradientStart(double startDegrees) {
    // fmod keeps the sign of its first argument, so negative results are shifted up: -30 gives
    // 330, and 725 gives 5.
    const double turned = std::fmod(startDegrees, 360.0);
    return turned < 0 ? turned + 360.0 : turned;
}

std::vector<RingComet> ringComets(const RingViewModel& m, qreal R, double t) {
    const RingToneColors& colors = ringToneColors(m.tone);
    // A tone without both a tail and a head colour has no comets.
    if (!colors.cometTail || !colors.cometHead)
        return {};
    const QColor foam(167, 243, 235);
    // Widths: for R 150 the first comet is 2.4 wide, and for R 80 the floor of 1.6 applies. The
    // first comet turns clockwise at 70 degrees a second (115 while connecting). The second starts
    // at 180 and turns back at 42 degrees a second. Colour fills only the first 0.36 of the
    // gradient's turn, about 130 degrees, ending at the bright head. It drops to clear by 0.37.
    return {
        {0.8 * R,
         std::max(0.016 * R, 1.6),
         (m.tone == RingTone::connecting ? 115 : 70) * t,
         {{0, clear(*colors.cometTail)},
          {0.30, withOpacity(*colors.cometTail, 0.85)},
          {0.36, *colors.cometHead},
          {0.37, clear(*colors.cometHead)},
          {1.0, clear(*colors.cometHead)}}},
        {0.745 * R,
         1.6,
         180 - 42 * t,
         {{0, clear(Palette::teal())},
          {0.30, withOpacity(Palette::teal(), 0.51)},
          {0.36, withOpacity(foam, 0.6)},
          {0.37, clear(foam)},
          {1.0, clear(foam)}}},
    };
}

void paintRingDots(QPainter& p, const QPointF& c, qreal R, const RingViewModel& m, double t) {
    // Each dot on its own, as one path around the whole ring would be a large fill.
    p.setPen(Qt::NoPen);
    p.setBrush(withOpacity(ringToneColors(m.tone).dotRing, 0.5));
    // 48 dots 7.5 degrees apart cover the whole turn at 0.725R and drift 9 degrees a second.
    for (int l = 0; l < 48; ++l)
        p.drawEllipse(onCircle(c, 0.725 * R, 7.5 * l + 9 * t), 0.8, 0.8);
}

void paintRingSatellites(QPainter& p, const QPointF& c, qreal R, const RingViewModel& m, double t) {
    // The small dots trail behind each head.
    const RingToneColors& colors = ringToneColors(m.tone);
    // The first head turns clockwise at 40 degrees a second, so its trail sits at smaller angles.
    // The second turns anticlockwise from 140, so its trail sits at larger angles. Trail diameters
    // are 0.9 and 1.3 times the head's half size.
    const double theta = 40 * t;
    const qreal s = 0.013 * R;
    fillDot(p, onCircle(c, 0.985 * R, theta - 5.4), 0.9 * s, withOpacity(colors.satelliteBody, 0.35));
    fillDot(p, onCircle(c, 0.985 * R, theta - 2.9), 1.3 * s, withOpacity(colors.satelliteBody, 0.6));
    fillDot(p, onCircle(c, 0.985 * R, theta), 2 * s, colors.satelliteHead);
    const double theta2 = 140 - 27 * t;
    const qreal s2 = 0.01 * R;
    fillDot(p, onCircle(c, 0.985 * R, theta2 + 5.4), 0.9 * s2, withOpacity(Theme::violet(), 0.35));
    fillDot(p, onCircle(c, 0.985 * R, theta2 + 2.9), 1.3 * s2, withOpacity(Theme::violet(), 0.6));
    fillDot(p, onCircle(c, 0.985 * R, theta2), 2 * s2, Palette::lavender());
}

void paintRingCanvas(QPainter& p, const QRectF& square, const RingViewModel& m, double t) {
    const QPointF c = square.center();
    // Half the shorter side, centred, so a rectangle that is not square still gets a round ring.
    const qreal R = std::min(square.width(), square.height()) / 2;
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    paintRingHalo(p, c, R, m, t);
    for (const RingBlob& blob : ringBlobs(m, t))
        paintRingBlob(p, ringBlobCentre(c, R, blob), R, blob.color);
    paintRingStatic(p, c, R, m);
    for (const RingComet& comet : ringComets(m, R, t))
        strokeComet(p, c, comet);
    paintRingDots(p, c, R, m, t);
    paintRingSatellites(p, c, R, m, t);
    p.restore();
}

void paintRingDisc(QPainter& p, const QRectF& square, const RingViewModel& m) {
    // core is 0.72 of the shorter side, so the disc's radius is 0.72R. That sits just inside the
    // dot ring at 0.725R.
    const qreal core = 0.72 * std::min(square.width(), square.height());
    const QPointF c = square.center();
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    QRadialGradient disc(c, core / 2);
    disc.setColorAt(0, ringToneBackground(int(m.tone)));
    disc.setColorAt(0.55, Palette::discMid());
    disc.setColorAt(1.0, Palette::discEdge());
    p.setPen(Qt::NoPen);
    p.setBrush(disc);
    p.drawEllipse(c, core / 2, core / 2);
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(withOpacity(Qt::white, 0.08), 1));
    p.drawEllipse(c, core / 2, core / 2);
    p.restore();
}

QRectF ringFaceArea(const QRectF& square) {
    const qreal core = 0.72 * std::min(square.width(), square.height());
    const QPointF c = square.center();
    // Full disc height, with 0.09 of the disc trimmed from each side. For a 300 side, core is 216
    // and the area is 177.12 wide, starting 88.56 left of the centre.
    return {c.x() - core / 2 + 0.09 * core, c.y() - core / 2, core * 0.82, core};
}

void paintRingFace(QPainter& p, const QRectF& square, const RingViewModel& m, const QDateTime& now, double t,
                   RingFaceMotion* motion) {
    // Reset first so that faces which record nothing leave the record empty.
    if (motion)
        *motion = {};
    const qreal core = 0.72 * std::min(square.width(), square.height());
    const QRectF area = ringFaceArea(square);
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);
    switch (m.face) {
    case RingFace::stopping:
        paintStoppingFace(p, area, t, motion);
        break;
    case RingFace::idle:
        paintIdleFace(p, area, core, m);
        break;
    case RingFace::connecting:
        paintConnectingFace(p, area, core, m);
        break;
    case RingFace::connected:
        paintConnectedFace(p, area, core, m, now, motion);
        break;
    }
    p.restore();
}

// Draws over a face painted with a motion record. The spinner follows canvas time t, while the
// heartbeat follows the clock in now. An empty record draws nothing.
void paintRingFaceMotion(QPainter& p, const RingFaceMotion& motion, const QDateTime& now, double t) {
    if (motion.kind == RingFaceMotion::Kind::spinner) {
        paintSpinnerArc(p, motion.box, motion.color, t);
    } else if (motion.kind == RingFaceMotion::Kind::heartbeat) {
        const auto [from, to] = heartbeatTrim(now);
        const QPolygonF lit = ecgPolyline(motion.box, from, to);
        if (lit.size() > 1) {
            p.save();
            p.setRenderHint(QPainter::Antialiasing);
            p.setBrush(Qt::NoBrush);
            p.setPen(QPen(motion.color, 1.9, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
            p.drawPolyline(lit);
            p.restore();
        }
    }
}

void paintRing(QPainter& p, const QRectF& square, const RingViewModel& m, const QDateTime& now, double t) {
    // Back to front: the disc covers the canvas's centre, and the face is drawn on the disc.
    paintRingCanvas(p, square, m, t);
    paintRingDisc(p, square, m);
    paintRingFace(p, square, m, now, t);
}
