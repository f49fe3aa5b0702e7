#pragma once

#include "ui/home/RingPainter.h"

#include <QByteArray>
#include <QImage>
#include <QRect>
#include <array>
#include <future>
#include <memory>
#include <optional>
#include <vector>

// The pixels of one comet's circle at one size, for painting the comet at any angle without a
// gradient fill: every device pixel the stroke of the full circle touches, with its coverage and
// the angle of its centre, in angle order. The comet from `startDegrees` takes the pixels of its
// arc, coloured by its gradient at their angle; only the few pixels at its round ends have their
// coverage worked out afresh.
class CometBand {
public:
    // In device pixels: the side of the square image, the circle's radius and the stroke's half width.
    CometBand(int side, double radius, double halfWidth);

    // Qt's 1024 colours of the comet's conical gradient, premultiplied.
    using Colors = std::array<quint32, 1024>;
    static Colors colors(const std::vector<RingComet::Stop>& stops);

    // Blends the comet from `startDegrees` (clockwise from the right) into `image`, square and
    // `side` device pixels wide, after clearing the pixels the previous call painted there; returns
    // the rectangle of pixels painted.
    QRect paint(QImage& image, double startDegrees, const Colors& colors);
    // Clears from `image` the pixels the previous call painted.
    void erase(QImage& image);

    int side() const { return m_side; }
    double radius() const { return m_radius; }
    double halfWidth() const { return m_halfWidth; }

private:
    struct Pixel {
        double degrees; // of the pixel's centre, clockwise from the right, [0, 360)
        quint16 x;
        quint16 y;
        quint8 cover;
    };
    quint8 endCover(int x, int y, double startDegrees) const;

    int m_side;
    double m_radius;
    double m_halfWidth;
    std::vector<Pixel> m_pixels;
    std::vector<std::pair<quint16, quint16>> m_last;
};

// The ring as the window paints it, frame after frame, with the pixels of paintRing. What moves only
// with the store (halo, track, ticks, step arcs, inner circle, disc) and the face, which changes with
// its texts and its once-a-second clock, are kept in images at the screen's pixel ratio; the blobs and
// the dot ring, which drift a pixel or two a second, are composed over them `slowFramesPerSecond` times
// a second. A frame blits those images and paints only the comets, the satellites and the face's
// moving part; none of it is large enough for Qt to split the fill across its worker threads.
class RingFrame {
public:
    static constexpr int slowFramesPerSecond = 15;
    // The time the slow layers are drawn at for the canvas time `t`.
    static double slowTime(double t);

    // `t` is the canvas time (ringTime), `slowT` the slow layers' time (slowTime(t), or `t` itself
    // for a still frame), `now` the faces' clock.
    void paint(QPainter& p, const QRectF& square, const RingViewModel& model, const QDateTime& now, double t,
               double slowT, bool focus);
    // Lets every image go; the next frame makes them again.
    void clear();
    // Starts making the layers that stay still between frames (halo, track, blobs, the dot ring and
    // the comets' pixel tables) for `model` on a thread of their own, for a ring about to be shown.
    // The first frame takes them, and makes again any that its model, size or ratio no longer fits.
    void prepare(const RingViewModel& model, double t, double slowT, int side, qreal ratio);

private:
    struct Layer {
        QByteArray key;
        int side = 0;
        qreal ratio = 0;
        QImage image;
    };
    bool fresh(Layer& layer, const QByteArray& key, int side, qreal ratio);
    void updateKeys(const RingViewModel& model);
    void makeBack(const RingViewModel& model, double t, double slowT, int side, qreal ratio);
    void paintComets(QPainter& p, const QPointF& topLeft, const RingViewModel& model, double t, int side,
                     qreal ratio);
    // Takes the still layers and comet tables a preparation made.
    void adopt(RingFrame&& made);

    // The keys of the model's images, worked out again only when the model changes.
    std::optional<RingViewModel> m_keyed;
    QByteArray m_haloKey;
    QByteArray m_staticKey;
    QByteArray m_faceKey;
    std::array<QByteArray, 3> m_blobKeys;

    Layer m_halo;
    Layer m_static;
    std::array<Layer, 3> m_blobs;
    Layer m_back;
    double m_backTime = -1;
    Layer m_face;
    Layer m_focus;
    RingFaceMotion m_motion;
    QImage m_comets;
    std::vector<std::unique_ptr<CometBand>> m_bands;
    // The comets' colours by tone and comet.
    std::vector<std::pair<int, CometBand::Colors>> m_colors;
    // A preparation under way; waited for by the first frame, or when the frame goes.
    std::future<std::unique_ptr<RingFrame>> m_prepared;
};
