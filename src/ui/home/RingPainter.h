#pragma once

#include "ui/home/RingViewModel.h"

#include <QColor>
#include <QDateTime>
#include <QPainterPath>
#include <QRectF>
#include <array>
#include <cmath>
#include <vector>

class QPainter;

// Radians in one degree; the ring's angles are in degrees, clockwise from the right.
inline constexpr double kRingRadiansPerDegree = M_PI / 180.0;

// The connect ring painted into a square: the animated canvas at time `t` (ringTime), the inner
// disc, and the centre face with the clock at `now`. Everything is painted afresh; the window
// paints the ring through RingFrame, which keeps what does not move in images.
void paintRingCanvas(QPainter& p, const QRectF& square, const RingViewModel& model, double t);
void paintRingDisc(QPainter& p, const QRectF& square, const RingViewModel& model);

// The parts of a face that move on their own between two changes of the face: the heartbeat's lit
// segment and the stopping spinner's arc.
struct RingFaceMotion {
    enum class Kind { none, heartbeat, spinner };
    Kind kind = Kind::none;
    QRectF box;
    QColor color;
};
// Where a face's rows go: the inner disc less 9 % of its diameter on the left and on the right.
QRectF ringFaceArea(const QRectF& square);
// With `motion`, the moving part is left out and described there instead.
void paintRingFace(QPainter& p, const QRectF& square, const RingViewModel& model, const QDateTime& now,
                   double t, RingFaceMotion* motion = nullptr);
void paintRingFaceMotion(QPainter& p, const RingFaceMotion& motion, const QDateTime& now, double t);
void paintRing(QPainter& p, const QRectF& square, const RingViewModel& model, const QDateTime& now, double t);

// The canvas's layers, bottom to top, around the centre `c` with radius R.
void paintRingHalo(QPainter& p, const QPointF& c, qreal R, const RingViewModel& model, double t);
struct RingBlob {
    static constexpr qreal radius = 0.62; // of R
    double degrees;
    QColor color;
};
std::array<RingBlob, 3> ringBlobs(const RingViewModel& model, double t);
QPointF ringBlobCentre(const QPointF& c, qreal R, const RingBlob& blob);
void paintRingBlob(QPainter& p, const QPointF& centre, qreal R, const QColor& color);
// Track, ticks, step arcs and inner circle: they move only with the store.
void paintRingStatic(QPainter& p, const QPointF& c, qreal R, const RingViewModel& model);
struct RingComet {
    static constexpr qreal spanDegrees = 130;
    struct Stop {
        qreal at; // clockwise from the start, as a share of the full turn
        QColor color;
    };
    qreal radius;
    qreal width;
    double startDegrees;
    std::vector<Stop> stops;
};
// The start of a comet's gradient, within one turn: Qt's conical gradient looks its colours up in a
// table of 1024 that repeats every 1023 steps, so a start given after many turns would slide the
// colours away from the arc, a step a turn.
double ringCometGradientStart(double startDegrees);
// The main comet and the counter comet; none for the blocked tone.
std::vector<RingComet> ringComets(const RingViewModel& model, qreal R, double t);
void paintRingDots(QPainter& p, const QPointF& c, qreal R, const RingViewModel& model, double t);
void paintRingSatellites(QPainter& p, const QPointF& c, qreal R, const RingViewModel& model, double t);

// An arc from `startDegrees` over `spanDegrees`, angles growing clockwise on screen from the right.
QPainterPath clockwiseArc(const QPointF& centre, qreal radius, qreal startDegrees, qreal spanDegrees);
