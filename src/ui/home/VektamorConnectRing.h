#pragma once

#include "ui/home/RingFrame.h"
#include "ui/home/RingViewModel.h"

#include <QDateTime>
#include <QPointer>
#include <QTimer>
#include <QWidget>
#include <functional>
#include <utility>

class VektamorStore;

// The clock the home screen's animations and faces read; the system's UTC time by default.
using HomeNow = std::function<QDateTime()>;

// The ring's square: the animated canvas, the inner disc and the centre face; a click inside the
// inscribed circle starts or stops the connection. One timer drives the canvas and the heartbeat;
// it runs only while the ring can be seen, and the ring's images are let go while it cannot.
class RingCanvas : public QWidget {
    Q_OBJECT
public:
    RingCanvas(int outer, QWidget* parent = nullptr);

    void setModel(RingViewModel model);
    const RingViewModel& model() const { return m_model; }
    void setNow(HomeNow now);
    void setReduceMotion(bool reduce);
    bool reduceMotion() const { return m_reduceMotion; }
    // The animation timer; exposed so tests can see it stop.
    const QTimer& timer() const { return m_timer; }
    QDateTime now() const { return m_now(); }

signals:
    // A left press on the ring: a click may follow.
    void pressed();
    void clicked();
    // Asks the owner for a new model: the face's clock moved to another second.
    void secondPassed();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    bool insideCircle(const QPointF& point) const;
    void updateTimer();
    void tick();

    int m_outer;
    RingViewModel m_model;
    HomeNow m_now;
    QTimer m_timer;
    bool m_reduceMotion = false;
    bool m_pressed = false;
    bool m_prepareStarted = false;
    qint64 m_lastSecond = 0;
    double m_stillTime = 0; // the frame shown while motion is reduced
    // The connecting trace eases from one progress value to the next.
    double m_traceFrom = 0;
    double m_traceTo = 0;
    QDateTime m_traceChangedAt;
    double shownProgress(const QDateTime& now) const;
    // The canvas time and the slow layers' time of a frame painted at `now`.
    std::pair<double, double> frameTimes(const QDateTime& now) const;
    QPointer<QWidget> m_watchedWindow;
    RingFrame m_frame;
};

// The "Ready on" pill in a line `width` wide: a dot, the "Ready on" text, a divider and the mode
// name on a capsule, centred. The text is cut only where the whole pill would not fit.
struct ReadyPillLayout {
    QRectF pill;
    QString shown; // the "Ready on" text as drawn
    bool elided = false;
    qreal textWidth = 0; // the room the shown text takes
};
// The width of the whole pill with its text uncut.
qreal readyPillWidth(const RingHint& hint);
ReadyPillLayout readyPillLayout(const RingHint& hint, qreal width, qreal height);

// The hint line under the ring: a short text or the "Ready on" pill.
class RingHintLine : public QWidget {
    Q_OBJECT
public:
    explicit RingHintLine(QWidget* parent = nullptr);
    void setHint(RingHint hint);
    const RingHint& hint() const { return m_hint; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    RingHint m_hint;
};

class VektamorConnectRing : public QWidget {
    Q_OBJECT
public:
    explicit VektamorConnectRing(VektamorStore* store, int outer = 276, QWidget* parent = nullptr);

    void setNow(HomeNow now);
    // The user's preference to reduce motion: a still canvas and no heartbeat sweep. The ring
    // follows the desktop's setting (platform::ReduceMotion::shared()) from the start.
    void setReduceMotion(bool reduce);
    RingCanvas* canvas() const { return m_canvas; }
    RingHintLine* hintLine() const { return m_hint; }
    void refresh();

private:
    void toggle();

    QPointer<VektamorStore> m_store;
    RingCanvas* m_canvas;
    RingHintLine* m_hint;
    HomeNow m_now;
};
