/*
 * Implements the small painted controls: a two-look switch, a spinner, a pill, a round icon button
 * with a badge, text and link buttons, and a progress bar. Each control draws itself in paintEvent
 * from its own fields and Theme colours. Setters store a value and call update(). Setters that can
 * change the size also call updateGeometry(), so layouts ask for sizeHint again. sizeHint and
 * paintEvent both measure text with textWidth and kitFont, so the space a control asks for matches
 * what it draws. The spinner's timer runs only between a showEvent and the next hideEvent.
 */
#include "ui/common/Controls.h"

#include "config/Theme.h"
#include "ui/common/PlainLabel.h"

#include <QDesktopServices>
#include <QPainter>
#include <QPainterPath>
#include <QtMath>
#include <cmath>

namespace {

constexpr qreal kDisabledOpacity = 0.4;

} // namespace

// Row look (the header's default m_look). Checkable, so a click toggles through nextCheckState.
// The fixed size policy keeps it at sizeHint inside layouts.
VkSwitch::VkSwitch(const QString& text, QWidget* parent) : QAbstractButton(parent), m_tint(Theme::blue()) {
    setCheckable(true);
    setText(text);
    setFont(kitFont(14));
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

// Only the capsule look gets the fixed 40 by 24 size here; a row look made through this
// constructor sizes by sizeHint and has no text.
VkSwitch::VkSwitch(Look look, const QColor& tint, QWidget* parent)
    : QAbstractButton(parent), m_look(look), m_tint(tint) {
    setCheckable(true);
    setCursor(Qt::PointingHandCursor);
    if (look == Look::capsule)
        setFixedSize(40, 24);
}

// QAbstractButton calls this on a click or the space key to move the checked state on. A capsule
// leaves its state alone and emits the opposite of the current value, so it changes only when its
// owner calls setChecked. A row switch toggles as usual.
void VkSwitch::nextCheckState() {
    if (m_look == Look::capsule) {
        emit requested(!isChecked());
        return;
    }
    QAbstractButton::nextCheckState();
}

void VkSwitch::setTint(const QColor& tint) {
    m_tint = tint;
    update();
}

// Row: the 36 wide track, then an 8 gap and the rounded text width when there is text. For
// example, text 50.4 wide gives 36 + 8 + 50 = 94. The height is the larger of the 20 track and the
// font's line height.
QSize VkSwitch::sizeHint() const {
    if (m_look == Look::capsule)
        return {40, 24};
    const int label = text().isEmpty() ? 0 : 8 + qRound(textWidth(text(), font()));
    return {kTrackWidth + label, qMax(kTrackHeight, QFontMetrics(font()).height())};
}

void VkSwitch::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing, true);
    if (m_look == Look::capsule) {
        // On in the tint, off in grey, a white knob 2 in from the ends; no outline.
        if (!isEnabled())
            painter.setOpacity(0.45);
        // For a 40 by 24 capsule, the knob is 24 - 4 = 20 across and sits 2 from the top. It is at
        // x = 2 when off and at 40 - 2 - 20 = 18 when on.
        const QRectF capsule(rect());
        const qreal radius = capsule.height() / 2;
        painter.setPen(Qt::NoPen);
        painter.setBrush(isChecked() ? m_tint : QColor(58, 68, 92));
        painter.drawRoundedRect(capsule, radius, radius);
        const qreal knob = capsule.height() - 4;
        const qreal x = isChecked() ? capsule.right() - 2 - knob : capsule.left() + 2;
        painter.setBrush(Qt::white);
        painter.drawEllipse(QRectF(x, capsule.top() + 2, knob, knob));
        return;
    }
    if (!isEnabled())
        painter.setOpacity(kDisabledOpacity);
    // The half-pixel offset puts the 1 px outline on pixel centres. The track is 35 by 19, centred
    // vertically; in a 24 high widget its top is (24 - 20) / 2 + 0.5 = 2.5.
    const QRectF track(0.5, (height() - kTrackHeight) / 2.0 + 0.5, kTrackWidth - 1, kTrackHeight - 1);
    painter.setPen(QPen(Theme::stroke(), 1));
    painter.setBrush(isChecked() ? m_tint : Theme::raised());
    painter.drawRoundedRect(track, track.height() / 2, track.height() / 2);
    // The knob is 16 across and sits 1.5 inside the track. Off: 0.5 + 1.5 = 2. On: the track's
    // right is 0.5 + 35 = 35.5, so x = 35.5 - 16 - 1.5 = 18.
    const qreal knob = kTrackHeight - 4;
    const qreal knobX = isChecked() ? track.right() - knob - 1.5 : track.left() + 1.5;
    painter.setPen(Qt::NoPen);
    painter.setBrush(Qt::white);
    painter.drawEllipse(QRectF(knobX, track.top() + 1.5, knob, knob));
    if (!text().isEmpty()) {
        painter.setPen(Theme::text());
        painter.setFont(font());
        // The text starts after the same 8 gap that sizeHint counts, and fills the rest of the
        // width.
        painter.drawText(QRectF(kTrackWidth + 8, 0, width() - kTrackWidth - 8, height()),
                         Qt::AlignLeft | Qt::AlignVCenter, text());
    }
}

// Each 80 ms tick moves the bright spoke one of 12 places, so a full turn takes 960 ms. The timer
// is started only by showEvent.
VkSpinner::VkSpinner(int diameter, QWidget* parent) : QWidget(parent), m_diameter(diameter) {
    setFixedSize(diameter, diameter);
    m_timer.setInterval(80);
    connect(&m_timer, &QTimer::timeout, this, [this] {
        m_step = (m_step + 1) % 12;
        update();
    });
}

void VkSpinner::setColour(const QColor& colour) {
    m_colour = colour;
    update();
}

// The animation runs only while the widget is shown.
void VkSpinner::showEvent(QShowEvent*) {
    m_timer.start();
}

// Stopping here means a hidden spinner causes no repaints.
void VkSpinner::hideEvent(QHideEvent*) {
    m_timer.stop();
}

void VkSpinner::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing, true);
    const qreal radius = m_diameter / 2.0;
    painter.translate(radius, radius);
    // The spoke thickness is a tenth of the diameter, at least 1.5: 16 gives 1.6, and 10 gives
    // 1.5.
    QPen pen(m_colour, qMax(1.5, m_diameter / 10.0));
    pen.setCapStyle(Qt::RoundCap);
    for (int i = 0; i < 12; ++i) {
        // The spoke at the current step is brightest; those behind it fade out.
        const int age = (m_step - i + 12) % 12;
        QColor colour = m_colour;
        colour.setAlphaF(float(1.0 - age / 13.0));
        pen.setColor(colour);
        painter.setPen(pen);
        painter.save();
        // Spokes are 30° apart around the centre, reaching from 45% to 90% of the radius.
        painter.rotate(i * 30.0);
        painter.drawLine(QPointF(0, -radius * 0.45), QPointF(0, -radius * 0.9));
        painter.restore();
    }
}

VkPill::VkPill(QWidget* parent) : QWidget(parent), m_font(kitFont(12, QFont::Bold)) {
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

// An identical call returns without a repaint. Only a new text changes the width, so only then
// does the layout have to ask sizeHint again.
void VkPill::setContent(const QString& text, const QColor& dot, const QColor& background) {
    if (text == m_text && dot == m_dot && background == m_background)
        return;
    const bool resized = text != m_text;
    m_text = text;
    m_dot = dot;
    m_background = background;
    if (resized)
        updateGeometry();
    update();
}

void VkPill::setTextLook(int points, QFont::Weight weight, const QColor& colour) {
    m_font = kitFont(points, weight);
    m_textColour = colour;
    updateGeometry();
    update();
}

// Padding affects sizeHint only, so the layout is asked to re-measure.
void VkPill::setPadding(int horizontal, int vertical) {
    m_padX = horizontal;
    m_padY = vertical;
    updateGeometry();
}

void VkPill::setDotDiameter(int diameter) {
    m_dotDiameter = diameter;
    updateGeometry();
}

// With the defaults (pad 12, dot 7, spacing 6) and text 40 wide: 24 + 13 + 40 = 77. The height is
// 2 × 6 plus the font's line height. A diameter of 0 drops both the dot and its spacing.
QSize VkPill::sizeHint() const {
    const QFontMetrics metrics(m_font);
    const int dot = m_dotDiameter > 0 ? m_dotDiameter + kSpacing : 0;
    return {2 * m_padX + dot + qRound(textWidth(m_text, m_font)), 2 * m_padY + metrics.height()};
}

void VkPill::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.setPen(Qt::NoPen);
    painter.setBrush(m_background);
    const QRectF box = QRectF(rect());
    painter.drawRoundedRect(box, box.height() / 2, box.height() / 2);
    // Content starts at the left padding. The dot is centred vertically and the text follows it
    // after kSpacing; the text's box stops one padding short of the right edge.
    qreal x = m_padX;
    if (m_dotDiameter > 0) {
        painter.setBrush(m_dot);
        painter.drawEllipse(QRectF(x, (height() - m_dotDiameter) / 2.0, m_dotDiameter, m_dotDiameter));
        x += m_dotDiameter + kSpacing;
    }
    painter.setPen(m_textColour);
    painter.setFont(m_font);
    painter.drawText(QRectF(x, 0, width() - x - m_padX, height()), Qt::AlignLeft | Qt::AlignVCenter, m_text);
}

VkRoundIconButton::VkRoundIconButton(Symbol symbol, QWidget* parent)
    : QAbstractButton(parent), m_symbol(symbol), m_tint(Theme::text()) {
    // Fixed at kDiameter, so the sizeHint in the header and the real size agree.
    setFixedSize(kDiameter, kDiameter);
    setCursor(Qt::PointingHandCursor);
}

void VkRoundIconButton::setTint(const QColor& tint) {
    if (m_tint == tint)
        return;
    m_tint = tint;
    update();
}

void VkRoundIconButton::setBadge(const QString& badge) {
    if (m_badge == badge)
        return;
    m_badge = badge;
    update();
}

void VkRoundIconButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing, true);
    // Inset by half a pixel so the 1 px outline falls on pixel centres inside the widget.
    const QRectF circle = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    painter.setPen(QPen(Theme::stroke(), 1));
    painter.setBrush(Theme::cardFill());
    painter.drawEllipse(circle);
    // 16 pt symbols: the glyph box is about 1.2 times the point size.
    constexpr qreal kGlyph = 19;
    // A 19 box centred in 36 starts at (36 - 19) / 2 = 8.5 on both axes.
    paintSymbol(painter, m_symbol, QRectF((width() - kGlyph) / 2, (height() - kGlyph) / 2, kGlyph, kGlyph),
                m_tint);
    if (m_badge.isEmpty())
        return;
    const QFont font = kitFont(9, QFont::Bold);
    const QFontMetrics metrics(font);
    const qreal badgeHeight = metrics.height() + 2;
    // The badge is at least as wide as it is tall, so a single digit sits in a circle. Longer text
    // takes its width plus 8. The badge is anchored to the top-right corner.
    const qreal badgeWidth = qMax(badgeHeight, qreal(qRound(textWidth(m_badge, font)) + 8));
    const QRectF badge(width() - badgeWidth, 0, badgeWidth, badgeHeight);
    painter.setPen(Qt::NoPen);
    painter.setBrush(Theme::red());
    painter.drawRoundedRect(badge, badgeHeight / 2, badgeHeight / 2);
    painter.setPen(Qt::white);
    painter.setFont(font);
    painter.drawText(badge, Qt::AlignCenter, m_badge);
}

VkTextButton::VkTextButton(const QString& text, int points, QFont::Weight weight, const QColor& colour,
                           QWidget* parent)
    : QAbstractButton(parent), m_colour(colour) {
    setText(text);
    setFont(kitFont(points, weight));
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void VkTextButton::setColour(const QColor& colour) {
    m_colour = colour;
    update();
}

QSize VkTextButton::sizeHint() const {
    // Two pixels of slack are added to the rounded text width; the height is one line of the font.
    return {qRound(textWidth(text(), font())) + 2, QFontMetrics(font()).height()};
}

// Disabled dims to 0.4; while pressed and enabled, the text draws at 0.7.
void VkTextButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    if (!isEnabled())
        painter.setOpacity(kDisabledOpacity);
    else if (isDown())
        painter.setOpacity(0.7);
    painter.setPen(m_colour);
    painter.setFont(font());
    painter.drawText(rect(), Qt::AlignCenter, text());
}

VkLinkButton::VkLinkButton(const QString& text, const QUrl& url, int points, QWidget* parent)
    : VkTextButton(text, points, QFont::Normal, Theme::blue(), parent), m_url(url) {
    setToolTip(url.toString());
    // Each click hands the stored address to the desktop's default handler; the tooltip shows that
    // address.
    connect(this, &QAbstractButton::clicked, this, [this] { QDesktopServices::openUrl(m_url); });
}

VkProgressBar::VkProgressBar(QWidget* parent) : QWidget(parent), m_tint(Theme::blue()) {
    // A 6 px track that stretches across the width offered.
    setFixedHeight(6);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void VkProgressBar::setValue(double fraction, const QColor& tint) {
    // NaN or infinity becomes 0, and other values are clamped to 0..1, so 1.3 stores 1. A call
    // that changes neither value repaints nothing.
    fraction = std::isfinite(fraction) ? qBound(0.0, fraction, 1.0) : 0.0;
    if (fraction == m_fraction && tint == m_tint)
        return;
    m_fraction = fraction;
    m_tint = tint;
    update();
}

void VkProgressBar::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.setPen(Qt::NoPen);
    const QRectF track = QRectF(rect());
    const qreal radius = track.height() / 2;
    painter.setBrush(Theme::raised());
    painter.drawRoundedRect(track, radius, radius);
    // At zero only the track shows. Otherwise the fill spans the fraction of the width with the
    // same rounding; at 200 wide and 0.25 it is 50 wide.
    if (m_fraction <= 0)
        return;
    painter.setBrush(m_tint);
    painter.drawRoundedRect(QRectF(0, 0, track.width() * m_fraction, track.height()), radius, radius);
}
