#pragma once

#include "ui/common/CardHeading.h"

#include <QColor>
#include <QFont>
#include <QPointer>
#include <QString>
#include <QWidget>
#include <functional>
#include <optional>
#include <vector>

class QAbstractButton;
class QLabel;
class QVBoxLayout;
class QVCard;

// The small pieces the settings sheet, its tabs and the diagnostics sheet are built from. Sizes are
// in points, one point to a pixel; every label shows plain text.
namespace accountui {

QFont font(int pointSize, QFont::Weight weight = QFont::Normal, bool monospaced = false);

// The settings cards' headings: a 15-point title, and under it, `spacing` apart, a 12-point
// explanation when `explanation` gives its colour; both wrap.
CardHeadingLook titleLook(int spacing = 2, std::optional<QColor> explanation = std::nullopt);

// A wrapping plain-text label.
QLabel* label(const QString& text, int pointSize, QFont::Weight weight, const QColor& color,
              QWidget* parent = nullptr);
void setTextColor(QWidget* widget, const QColor& color);

// A text button in the given colour; dimmed while disabled.
QAbstractButton* textButton(const QString& text, int pointSize, QFont::Weight weight, const QColor& color,
                            QWidget* parent = nullptr);

// A card whose content is a vertical stack with the given spacing; `layout` receives the stack.
QVCard* card(int spacing, QVBoxLayout** layout, QWidget* parent = nullptr);

// A label and its value, the value at the trailing edge.
QWidget* valueRow(const QString& labelText, const QString& value, int pointSize, QWidget* parent = nullptr);

// A row of facts: a label and its value.
struct InfoRow {
    QString label; // translated
    QString value;
    bool operator==(const InfoRow&) const = default;
};
// Shows `rows` in `layout` as value rows of 13 points in place of whatever it held.
void showInfoRows(QVBoxLayout* layout, const std::vector<InfoRow>& rows);

// Adds to `into` a plain holder whose rows stack without margins, `spacing` apart; returns the stack.
QVBoxLayout* addRowStack(QVBoxLayout* into, int spacing);

// The settings cards' heading (the kit's card heading): a title over a subtitle, and a text button
// at the trailing edge. The texts are set by the owner.
struct Heading {
    QLabel* title = nullptr;
    QLabel* subtitle = nullptr;
    QAbstractButton* action = nullptr;
};
// Adds the heading as a row of `into`.
Heading addHeading(QVBoxLayout* into);

// Removes and deletes every item of `layout` from `from` on.
void clearLayout(QVBoxLayout* layout, int from = 0);

// The product texts of a screen, set again in the chosen language whenever it changes.
class TranslatedTexts {
public:
    // Shows translate(english) now and after every retranslate().
    void add(QLabel* label, QString english);
    void add(QAbstractButton* button, QString english);
    void retranslate();

private:
    struct Entry {
        QPointer<QWidget> widget;
        QString english;
        std::function<void(QWidget*, const QString&)> set;
    };
    std::vector<Entry> m_entries;
};

} // namespace accountui
