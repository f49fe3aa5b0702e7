#pragma once

#include <QColor>
#include <QFont>
#include <optional>

class PlainLabel;
class QHBoxLayout;
class QVBoxLayout;

// How a card's heading is set: a title of `titlePoints` over, when `subtitle` gives its colour, an
// 11-point subtitle; `wrap` lets both break onto more lines.
struct CardHeadingLook {
    QFont::Weight titleWeight = QFont::Bold;
    std::optional<QColor> subtitle;
    bool wrap = false;
    int titlePoints = 15;
};

// A card's heading: the titles on the leading side of a row, the card's own controls (a text
// button, a badge, a spinner) added to `row` after them at the trailing edge. The owner sets the
// texts.
struct CardHeading {
    QHBoxLayout* row = nullptr;
    PlainLabel* title = nullptr;
    PlainLabel* subtitle = nullptr; // none without a subtitle colour
};

// Adds the heading as a row of `into`.
CardHeading addCardHeading(QVBoxLayout* into, const CardHeadingLook& look);
