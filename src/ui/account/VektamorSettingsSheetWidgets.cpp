#include "ui/account/VektamorSettingsSheetWidgets.h"

#include "config/Theme.h"
#include "config/Translate.h"
#include "ui/common/QVCard.h"

#include <QFontDatabase>
#include <QHBoxLayout>
#include <QLabel>
#include <QLayoutItem>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

namespace accountui {

QFont font(int pointSize, QFont::Weight weight, bool monospaced) {
    QFont result = monospaced ? QFontDatabase::systemFont(QFontDatabase::FixedFont) : QFont();
    result.setPixelSize(pointSize);
    result.setWeight(weight);
    return result;
}

void setTextColor(QWidget* widget, const QColor& color) {
    QPalette palette = widget->palette();
    palette.setColor(QPalette::WindowText, color);
    palette.setColor(QPalette::ButtonText, color);
    palette.setColor(QPalette::Text, color);
    QColor dim = color;
    dim.setAlphaF(0.4);
    palette.setColor(QPalette::Disabled, QPalette::ButtonText, dim);
    palette.setColor(QPalette::Disabled, QPalette::WindowText, dim);
    widget->setPalette(palette);
}

QLabel* label(const QString& text, int pointSize, QFont::Weight weight, const QColor& color, QWidget* parent) {
    auto* result = new QLabel(parent);
    result->setTextFormat(Qt::PlainText);
    result->setText(text);
    result->setWordWrap(true);
    result->setFont(font(pointSize, weight));
    setTextColor(result, color);
    return result;
}

QPushButton* textButton(const QString& text, int pointSize, QFont::Weight weight, const QColor& color,
                        QWidget* parent) {
    auto* button = new QPushButton(text, parent);
    button->setFlat(true);
    button->setCursor(Qt::PointingHandCursor);
    button->setFont(font(pointSize, weight));
    button->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    button->setStyleSheet(QStringLiteral("QPushButton { border: none; padding: 0px; background: transparent; }"));
    setTextColor(button, color);
    return button;
}

QVCard* card(int spacing, QVBoxLayout** layout, QWidget* parent) {
    auto* content = new QWidget;
    content->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    auto* stack = new QVBoxLayout(content);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(spacing);
    stack->setAlignment(Qt::AlignTop);
    if (layout)
        *layout = stack;
    return new QVCard(content, parent);
}

QWidget* valueRow(const QString& labelText, const QString& value, int pointSize, QWidget* parent) {
    auto* row = new QWidget(parent);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(label(labelText, pointSize, QFont::Normal, Theme::textDim()), 0, Qt::AlignVCenter);
    layout->addStretch(1);
    QLabel* valueLabel = label(value, pointSize, QFont::Normal, Theme::text());
    valueLabel->setObjectName(QStringLiteral("value"));
    valueLabel->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    layout->addWidget(valueLabel, 0, Qt::AlignVCenter);
    return row;
}

void clearLayout(QVBoxLayout* layout, int from) {
    while (layout->count() > from) {
        QLayoutItem* item = layout->takeAt(from);
        if (QWidget* widget = item->widget())
            delete widget;
        delete item;
    }
}

void TranslatedTexts::add(QLabel* label, QString english) {
    label->setText(translate(english));
    m_entries.push_back({label, std::move(english),
                         [](QWidget* w, const QString& text) { static_cast<QLabel*>(w)->setText(text); }});
}

void TranslatedTexts::add(QAbstractButton* button, QString english) {
    button->setText(translate(english));
    m_entries.push_back({button, std::move(english), [](QWidget* w, const QString& text) {
                             static_cast<QAbstractButton*>(w)->setText(text);
                         }});
}

void TranslatedTexts::retranslate() {
    for (const Entry& entry : m_entries) {
        if (entry.widget)
            entry.set(entry.widget, translate(entry.english));
    }
}

} // namespace accountui

namespace accountui {

Spinner::Spinner(int diameter, QWidget* parent) : QWidget(parent) {
    setFixedSize(diameter, diameter);
}

void Spinner::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing, true);
    const qreal width = std::max<qreal>(1.5, this->width() / 8.0);
    QPen pen(palette().color(QPalette::ButtonText), width, Qt::SolidLine, Qt::RoundCap);
    painter.setPen(pen);
    const QRectF box = QRectF(rect()).adjusted(width, width, -width, -width);
    // A three-quarter arc that moves on by 30 degrees a step.
    painter.drawArc(box, -m_step * 30 * 16, 270 * 16);
}

void Spinner::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (!m_timer)
        m_timer = startTimer(80);
}

void Spinner::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    if (m_timer) {
        killTimer(m_timer);
        m_timer = 0;
    }
}

void Spinner::timerEvent(QTimerEvent*) {
    m_step = (m_step + 1) % 12;
    update();
}

} // namespace accountui
