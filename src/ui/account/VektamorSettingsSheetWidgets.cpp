/*
 * Builds the small widgets the settings cards are made of: fonts, coloured labels and text
 * buttons, cards holding a vertical stack, label and value rows, and headings with a trailing
 * action button. The pieces nest: card() hands back a stack that addHeading, addRowStack and
 * showInfoRows fill, and clearLayout empties a stack so it can be rebuilt. TranslatedTexts keeps
 * each registered widget with its English source and a setter, so retranslate() can apply
 * translate() again after a language change and skip widgets already destroyed.
 */
#include "ui/account/VektamorSettingsSheetWidgets.h"

#include "config/Theme.h"
#include "config/Translate.h"
#include "ui/common/CardHeading.h"
#include "ui/common/Controls.h"
#include "ui/common/PlainLabel.h"
#include "ui/common/QVCard.h"

#include <QFontDatabase>
#include <QHBoxLayout>
#include <QLabel>
#include <QLayoutItem>
#include <QPushButton>
#include <QVBoxLayout>

namespace accountui {

// The monospaced font is the system's fixed-width font, not kitFont, and its size is set with
// setPixelSize, so pointSize counts pixels here.
QFont font(int pointSize, QFont::Weight weight, bool monospaced) {
    if (!monospaced)
        return kitFont(pointSize, weight);
    QFont result = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    result.setPixelSize(pointSize);
    result.setWeight(weight);
    return result;
}

void setTextColor(QWidget* widget, const QColor& color) {
    // PlainLabel and VkTextButton take their colour through their own setColour and return early;
    // any other widget gets the colour in three palette roles.
    if (auto* plain = qobject_cast<PlainLabel*>(widget)) {
        plain->setColour(color);
        return;
    }
    if (auto* button = qobject_cast<VkTextButton*>(widget)) {
        button->setColour(color);
        return;
    }
    QPalette palette = widget->palette();
    palette.setColor(QPalette::WindowText, color);
    palette.setColor(QPalette::ButtonText, color);
    palette.setColor(QPalette::Text, color);
    // Disabled text is the same colour at alpha 0.4, but only for ButtonText and WindowText; Text
    // keeps the full colour while disabled.
    QColor dim = color;
    dim.setAlphaF(0.4);
    palette.setColor(QPalette::Disabled, QPalette::ButtonText, dim);
    palette.setColor(QPalette::Disabled, QPalette::WindowText, dim);
    widget->setPalette(palette);
}

CardHeadingLook titleLook(int spacing, std::optional<QColor> explanation) {
    CardHeadingLook look;
    look.titleWeight = QFont::DemiBold;
    look.subtitle = explanation;
    look.subtitlePoints = 12;
    look.lineSpacing = spacing;
    look.wrap = true;
    return look;
}

QLabel* label(const QString& text, int pointSize, QFont::Weight weight, const QColor& color,
              QWidget* parent) {
    auto* result = new PlainLabel(pointSize, weight, color, parent);
    result->setText(text);
    result->setWordWrap(true);
    return result;
}

QAbstractButton* textButton(const QString& text, int pointSize, QFont::Weight weight, const QColor& color,
                            QWidget* parent) {
    return new VkTextButton(text, pointSize, weight, color, parent);
}

// The content expands horizontally so wrapped labels get the card's full width; `layout` may be
// null when the caller does not need the stack.
QVCard* card(int spacing, QVBoxLayout** layout, QWidget* parent) {
    auto* content = new QWidget;
    content->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    auto* stack = new QVBoxLayout(content);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(spacing);
    if (layout)
        *layout = stack;
    auto* result = new QVCard(content, parent);
    // Top-aligned as an item of the card, not through the stack's own alignment: a layout aligned
    // in its widget is held to its size hint, which word-wrapped labels guess at another width, so
    // their lines would be cut.
    result->layout()->setAlignment(content, Qt::AlignTop);
    return result;
}

QWidget* valueRow(const QString& labelText, const QString& value, int pointSize, QWidget* parent) {
    auto* row = new QWidget(parent);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    // The labels are made without a parent; adding them to the row's layout reparents them to the
    // row.
    layout->addWidget(label(labelText, pointSize, QFont::Normal, Theme::textDim()), 0, Qt::AlignVCenter);
    layout->addStretch(1);
    QLabel* valueLabel = label(value, pointSize, QFont::Normal, Theme::text());
    // The value label gets the object name "value", so it can be looked up among the row's
    // children.
    valueLabel->setObjectName(QStringLiteral("value"));
    valueLabel->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    layout->addWidget(valueLabel, 0, Qt::AlignVCenter);
    return row;
}

void showInfoRows(QVBoxLayout* layout, const std::vector<InfoRow>& rows) {
    // The old rows are deleted first, so a second call replaces the list instead of appending to
    // it; an empty vector leaves the layout empty.
    clearLayout(layout);
    for (const InfoRow& row : rows)
        layout->addWidget(valueRow(row.label, row.value, 13));
}

QVBoxLayout* addRowStack(QVBoxLayout* into, int spacing) {
    // The holder has no parent until into->addWidget reparents it to the widget that owns `into`.
    auto* holder = new QWidget;
    auto* stack = new QVBoxLayout(holder);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(spacing);
    into->addWidget(holder);
    return stack;
}

Heading addHeading(QVBoxLayout* into) {
    // The look sets a DemiBold title, a dim subtitle colour and wrapping; the action button starts
    // with no text and goes after the titles, so it sits at the trailing edge.
    const CardHeading kit = addCardHeading(into, {QFont::DemiBold, Theme::textDim(), true});
    Heading heading{kit.title, kit.subtitle, textButton(QString(), 12, QFont::Normal, Theme::blue())};
    kit.row->addWidget(heading.action);
    return heading;
}

void clearLayout(QVBoxLayout* layout, int from) {
    while (layout->count() > from) {
        // Items are always taken at index `from` because each takeAt shifts later items down: with
        // five items and from 2, three passes remove the items at 2, 3 and 4.
        QLayoutItem* item = layout->takeAt(from);
        if (QWidget* widget = item->widget())
            delete widget;
        delete item;
    }
}

void TranslatedTexts::add(QLabel* label, QString english) {
    label->setText(translate(english));
    // The setter casts back to QLabel because each entry keeps only a QWidget pointer.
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
        // The QPointer turns null once its widget is destroyed, so entries for deleted widgets are
        // skipped, though they stay in the list.
        if (entry.widget)
            entry.set(entry.widget, translate(entry.english));
    }
}

} // namespace accountui
