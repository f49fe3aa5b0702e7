#pragma once

#include "ui/home/RingModel.h"

#include <QDateTime>
#include <QPainterPath>
#include <QRectF>

class QPainter;

// The connect ring painted into a square: the animated canvas at time `t` (ringTime), the inner
// disc, and the centre face with the clock at `now`.
void paintRingCanvas(QPainter& p, const QRectF& square, const RingModel& model, double t);
void paintRingDisc(QPainter& p, const QRectF& square, const RingModel& model);
void paintRingFace(QPainter& p, const QRectF& square, const RingModel& model, const QDateTime& now, double t);
void paintRing(QPainter& p, const QRectF& square, const RingModel& model, const QDateTime& now, double t);

// An arc from `startDegrees` over `spanDegrees`, angles growing clockwise on screen from the right.
QPainterPath clockwiseArc(const QPointF& centre, qreal radius, qreal startDegrees, qreal spanDegrees);
