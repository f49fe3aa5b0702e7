/*
 * Draws the connect ring and the hint line under it, and joins the two into a widget that follows
 * the store. VektamorConnectRing builds a RingViewModel from a store snapshot, the clock and the
 * reduced-motion flag. Each time the store changes or the canvas reports a new second, it passes
 * the model's hint to RingHintLine and then the whole model to RingCanvas. RingCanvas eases the
 * connecting progress between values and runs one timer only while it can be seen. A click on it
 * toggles the connection, and a left press on it first asks the store to prepare the panel
 * connection.
 */
#include "ui/home/VektamorConnectRing.h"

#include "app/StoreSnapshots.h"
#include "app/VektamorStore.h"
#include "config/Theme.h"
#include "platform/ReduceMotion.h"
#include "ui/common/Palette.h"
#include "ui/home/HomePainting.h"
#include "ui/home/RingPainter.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QVBoxLayout>
#include <QWindow>
#include <cmath>

namespace {

// At most 30 frames a second.
constexpr int kFrameMs = 33;

// The default clock, also used wherever a null HomeNow is given: it reads the current UTC time on
// every call.
HomeNow systemNow() {
    return [] { return QDateTime::currentDateTimeUtc(); };
}

} // namespace

// The timer is connected here but left stopped; updateTimer starts it once the canvas is shown.
// Strong focus lets the keyboard reach keyPressEvent.
RingCanvas::RingCanvas(int outer, QWidget* parent) : QWidget(parent), m_outer(outer), m_now(systemNow()) {
    setObjectName(QStringLiteral("connectRing"));
    setFixedSize(outer, outer);
    setFocusPolicy(Qt::StrongFocus);
    setAttribute(Qt::WA_OpaquePaintEvent, false);
    m_timer.setTimerType(Qt::PreciseTimer);
    connect(&m_timer, &QTimer::timeout, this, &RingCanvas::tick);
}

// With no pending change, or with motion reduced, this jumps straight to the target. Otherwise
// easedProgress gets the seconds since the change: a change 250 ms ago passes 0.25.
double RingCanvas::shownProgress(const QDateTime& now) const {
    if (m_reduceMotion || !m_traceChangedAt.isValid())
        return m_traceTo;
    return easedProgress(m_traceFrom, m_traceTo, double(m_traceChangedAt.msecsTo(now)) / 1000.0);
}

// Easing starts in only one of three cases: the face stays connecting and the progress moves.
// Leaving the connecting face, or entering it from another face, snaps to the new value. An
// unchanged progress leaves any running ease alone.
void RingCanvas::setModel(RingViewModel model) {
    const QDateTime now = m_now();
    if (model.face != RingFace::connecting) {
        m_traceChangedAt = QDateTime();
        m_traceTo = model.connecting.progress;
    } else if (m_model.face != RingFace::connecting) {
        // A new attempt starts its trace where it stands.
        m_traceChangedAt = QDateTime();
        m_traceTo = model.connecting.progress;
    } else if (model.connecting.progress != m_traceTo) {
        // Starting from the value on screen, not the old target, lets a second change during an
        // ease carry on from where the trace is drawn.
        m_traceFrom = shownProgress(now);
        m_traceTo = model.connecting.progress;
        m_traceChangedAt = now;
    }
    m_model = std::move(model);
    // A ring about to be shown has its still layers made meanwhile, off the main thread.
    if (!m_prepareStarted && !isVisible()) {
        m_prepareStarted = true;
        const auto [t, slowT] = frameTimes(now);
        m_frame.prepare(m_model, t, slowT, m_outer, devicePixelRatioF());
    }
    // The mouse and key handlers also check isEnabled, so a disabled ring emits neither pressed
    // nor clicked.
    setEnabled(m_model.enabled);
    setCursor(m_model.enabled ? Qt::PointingHandCursor : Qt::ArrowCursor);
    setAccessibleName(m_model.accessibilityLabel);
    // Under reduced motion a face change can start or stop the once-a-second clock, so the timer
    // is checked on each model.
    updateTimer();
    update();
}

void RingCanvas::setNow(HomeNow now) {
    m_now = now ? std::move(now) : systemNow();
    // The still frame is taken from the new clock, so a reduced-motion ring shows that clock's
    // moment.
    m_stillTime = ringTime(m_now());
    update();
}

void RingCanvas::setReduceMotion(bool reduce) {
    // An unchanged value returns early, so the still frame is not moved to a later time.
    if (m_reduceMotion == reduce)
        return;
    m_reduceMotion = reduce;
    m_stillTime = ringTime(m_now());
    updateTimer();
    update();
}

// Compares the squared distance from the widget's centre with the squared radius. With outer 276
// the radius is 138, so the corner (0,0) lies 138² + 138² = 38088 from the centre, which is more
// than 19044: outside.
bool RingCanvas::insideCircle(const QPointF& point) const {
    const QPointF d = point - QRectF(rect()).center();
    const qreal r = m_outer / 2.0;
    return d.x() * d.x() + d.y() * d.y() <= r * r;
}

void RingCanvas::mousePressEvent(QMouseEvent* event) {
    // Only a left press inside the circle arms a click. The event is always accepted, so presses
    // in the corners do not reach the parent.
    m_pressed = event->button() == Qt::LeftButton && insideCircle(event->position());
    if (m_pressed && isEnabled())
        emit pressed();
    event->accept();
}

void RingCanvas::mouseReleaseEvent(QMouseEvent* event) {
    // Both the press and the release must be left-button and inside the circle. Clearing m_pressed
    // stops a later release with no press from clicking.
    const bool click = m_pressed && event->button() == Qt::LeftButton && insideCircle(event->position());
    m_pressed = false;
    if (click && isEnabled())
        emit clicked();
    event->accept();
}

void RingCanvas::keyPressEvent(QKeyEvent* event) {
    // The keyboard emits clicked without pressed, so the panel connection is not prepared ahead.
    // These keys are never passed to QWidget, even when the ring is disabled.
    if (event->key() == Qt::Key_Space || event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        if (isEnabled())
            emit clicked();
        return;
    }
    QWidget::keyPressEvent(event);
}

void RingCanvas::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Watches the top-level window so that minimising it stops the timer. If the ring has moved to
    // another window, the filter moves with it.
    if (QWidget* top = window(); top != m_watchedWindow) {
        if (m_watchedWindow)
            m_watchedWindow->removeEventFilter(this);
        m_watchedWindow = top;
        top->installEventFilter(this);
    }
    updateTimer();
}

void RingCanvas::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    updateTimer();
    // The hidden canvas gives up the frame's images; by this point the timer has already stopped,
    // because isVisible is false.
    m_frame.clear();
}

bool RingCanvas::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_watchedWindow && (event->type() == QEvent::WindowStateChange ||
                                       event->type() == QEvent::Hide || event->type() == QEvent::Show))
        updateTimer();
    // Only observes, and hands back the base result, so the window still gets its events.
    return QWidget::eventFilter(watched, event);
}

void RingCanvas::updateTimer() {
    const bool seen = isVisible() && !(window() && window()->isMinimized());
    // Reduced motion keeps only the faces' once-a-second clocks.
    const bool clockFace = m_model.face == RingFace::connected || m_model.face == RingFace::connecting;
    // Three outcomes: seen with motion gives 33 ms; seen with motion reduced on a connected or
    // connecting face gives 1000 ms; anything else stops the timer.
    int interval = 0;
    if (seen && !m_reduceMotion)
        interval = kFrameMs;
    else if (seen && clockFace)
        interval = 1000;
    if (interval == 0) {
        m_timer.stop();
        return;
    }
    // Restarting only on a new interval keeps the many setModel calls from pushing the next tick
    // back.
    if (!m_timer.isActive() || m_timer.interval() != interval)
        m_timer.start(interval);
}

void RingCanvas::tick() {
    const qint64 second = m_now().toSecsSinceEpoch();
    // At 33 ms ticks this still emits once per wall-clock second. m_lastSecond starts at 0, so the
    // first tick always emits.
    if (second != m_lastSecond) {
        m_lastSecond = second;
        emit secondPassed();
    }
    update();
}

std::pair<double, double> RingCanvas::frameTimes(const QDateTime& now) const {
    // With motion reduced, both times are the fixed still frame, so the picture does not move
    // between paints.
    const double t = m_reduceMotion ? m_stillTime : ringTime(now);
    return {t, m_reduceMotion ? t : RingFrame::slowTime(t)};
}

void RingCanvas::paintEvent(QPaintEvent*) {
    QPainter p(this);
    const QDateTime now = m_now();
    const auto [t, slowT] = frameTimes(now);
    // A copy carrying the eased progress is painted only while an ease is pending; otherwise the
    // model is painted as it is.
    if (m_model.face == RingFace::connecting && m_traceChangedAt.isValid()) {
        RingViewModel eased = m_model;
        eased.connecting.progress = shownProgress(now);
        m_frame.paint(p, QRectF(rect()), eased, now, t, slowT, hasFocus());
    } else {
        m_frame.paint(p, QRectF(rect()), m_model, now, t, slowT, hasFocus());
    }
}

RingHintLine::RingHintLine(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("ringHint"));
}

namespace {

QFont hintTextFont() {
    return homeFont(12, QFont::Normal);
}
QFont pillTextFont() {
    return homeFont(13, QFont::DemiBold);
}
QFont pillModeFont() {
    return homeFont(12, QFont::Bold);
}

} // namespace

void RingHintLine::setHint(RingHint hint) {
    // The ring asks again every second; only a change lays the dashboard out anew.
    if (hint == m_hint && isHidden() == (hint.kind == RingHint::Kind::none))
        return;
    m_hint = std::move(hint);
    setVisible(m_hint.kind != RingHint::Kind::none);
    // A pill reads as its text and mode name joined by a comma.
    setAccessibleName(m_hint.kind == RingHint::Kind::pill
                          ? m_hint.text + QStringLiteral(", ") + m_hint.modeName
                          : m_hint.text);
    // sizeHint depends on the hint, so the layout is asked to measure again.
    updateGeometry();
    update();
}

namespace {

// Padding, dot and the spaces around the divider; the capsule's parts other than its two texts.
constexpr qreal kPillPadding = 14;
constexpr qreal kPillSpacing = 8;
constexpr qreal kPillDot = 8;
// 14 + 8 + 8 + 8 + 1 + 8 + 14 = 61: the padding on both sides, the dot, the three gaps and the
// 1-pixel divider.
constexpr qreal kPillChrome =
    kPillPadding + kPillDot + kPillSpacing + kPillSpacing + 1 + kPillSpacing + kPillPadding;

} // namespace

qreal readyPillWidth(const RingHint& hint) {
    return kPillChrome + textWidth(hint.text, pillTextFont()) + textWidth(hint.modeName, pillModeFont());
}

// The mode name is never cut; only the text shrinks, to the room left after the chrome and the
// mode name, never below 0. Example: width 200 and mode 50 leave room 89. A 120-wide text is
// elided to 89, and the pill is min(200, 61 + 89 + 50) = 200 at x 0. A 40-wide text gives a
// 151-wide pill centred at x 24.5.
ReadyPillLayout readyPillLayout(const RingHint& hint, qreal width, qreal height) {
    ReadyPillLayout layout;
    const qreal modeWidth = textWidth(hint.modeName, pillModeFont());
    const qreal room = std::max<qreal>(0, width - kPillChrome - modeWidth);
    layout.shown = hint.text;
    layout.textWidth = textWidth(hint.text, pillTextFont());
    if (layout.textWidth > room) {
        layout.shown = QFontMetricsF(pillTextFont()).elidedText(hint.text, Qt::ElideRight, room);
        layout.elided = true;
        layout.textWidth = room;
    }
    const qreal pillWidth = std::min(width, kPillChrome + layout.textWidth + modeWidth);
    layout.pill = QRectF((width - pillWidth) / 2, 0, pillWidth, height);
    return layout;
}

QSize RingHintLine::sizeHint() const {
    if (m_hint.kind == RingHint::Kind::pill)
        return {int(std::ceil(readyPillWidth(m_hint))), int(QFontMetricsF(pillTextFont()).height() + 14)};
    return {int(textWidth(m_hint.text, hintTextFont()) + 1), int(QFontMetricsF(hintTextFont()).height())};
}

void RingHintLine::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    if (m_hint.kind == RingHint::Kind::text) {
        paintLine(p, QRectF(rect()), m_hint.text, hintTextFont(), Palette::slateLight());
        return;
    }
    // A hint of kind none paints nothing.
    if (m_hint.kind != RingHint::Kind::pill)
        return;
    const ReadyPillLayout layout = readyPillLayout(m_hint, width(), height());
    const QRectF& pill = layout.pill;
    paintCapsule(p, pill, Theme::cardFill(), Theme::stroke());
    // Painted left to right from the pill's left padding: the green dot, the fitted text, the
    // 14-high divider, then the mode name in whatever is left before the right padding.
    qreal x = pill.left() + kPillPadding;
    const qreal cy = pill.center().y();
    p.setPen(Qt::NoPen);
    p.setBrush(Theme::green());
    p.drawEllipse(QRectF(x, cy - kPillDot / 2, kPillDot, kPillDot));
    x += kPillDot + kPillSpacing;
    // The text was fitted already; a pixel to spare for rounding.
    paintLine(p, QRectF(x, pill.top(), layout.textWidth + 1, pill.height()), layout.shown, pillTextFont(),
              Theme::text(), Qt::AlignLeft | Qt::AlignVCenter);
    x += layout.textWidth + kPillSpacing;
    p.fillRect(QRectF(x, cy - 7, 1, 14), QColor(51, 69, 107));
    x += 1 + kPillSpacing;
    paintLine(p, QRectF(x, pill.top(), pill.right() - kPillPadding - x + 1, pill.height()), m_hint.modeName,
              pillModeFont(), QColor(126, 235, 221), Qt::AlignLeft | Qt::AlignVCenter);
}

VektamorConnectRing::VektamorConnectRing(VektamorStore* store, int outer, QWidget* parent)
    : QWidget(parent), m_store(store), m_canvas(new RingCanvas(outer, this)), m_hint(new RingHintLine(this)),
      m_now(systemNow()) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(4);
    layout->addWidget(m_canvas, 0, Qt::AlignHCenter);
    layout->addWidget(m_hint, 0, Qt::AlignHCenter);
    // Only a completed click toggles; a press alone only prepares the connection.
    connect(m_canvas, &RingCanvas::clicked, this, &VektamorConnectRing::toggle);
    // The panel connection opens while the button is held, ahead of the profile request.
    connect(m_canvas, &RingCanvas::pressed, this, [this] {
        if (m_store)
            m_store->preparePanelConnection();
    });
    // The canvas's per-second signal rebuilds the model, so the clocks on the faces advance.
    connect(m_canvas, &RingCanvas::secondPassed, this, &VektamorConnectRing::refresh);
    // The desktop's setting to reduce motion, as it stands now and as it changes.
    platform::ReduceMotion& reduceMotion = platform::ReduceMotion::shared();
    // The desktop setting is applied before the first refresh, so the first model is already built
    // with it.
    m_canvas->setReduceMotion(reduceMotion.reduce());
    connect(&reduceMotion, &platform::ReduceMotion::changed, this, &VektamorConnectRing::setReduceMotion);
    if (store)
        connect(store, &VektamorStore::changed, this, &VektamorConnectRing::refresh);
    refresh();
}

void VektamorConnectRing::setNow(HomeNow now) {
    // This widget keeps its own clock, falling back to the system one, for ringModel. The canvas
    // receives the same function and makes the same fallback on its own.
    m_now = now ? now : systemNow();
    m_canvas->setNow(std::move(now));
    refresh();
}

void VektamorConnectRing::setReduceMotion(bool reduce) {
    m_canvas->setReduceMotion(reduce);
    refresh();
}

void VektamorConnectRing::refresh() {
    if (!m_store)
        return;
    // The hint is set before the canvas model; with no store, both keep what they had.
    RingViewModel model = ringModel(storeSnapshot(*m_store), m_now(), m_canvas->reduceMotion());
    m_hint->setHint(model.hint);
    m_canvas->setModel(std::move(model));
}

void VektamorConnectRing::toggle() {
    if (m_store)
        m_store->requestToggleConnection();
}
