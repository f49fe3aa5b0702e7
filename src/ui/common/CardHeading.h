#pragma once

#include <QColor>
#include <QFont>
#include <optional>

class PlainLabel;
class QHBoxLayout;
class QVBoxLayout;

// How a card's heading is set: a title of `titlePoints` over, when `subtitle` gives its colour, a
// subtitle of `subtitlePoints`, `lineSpacing` apart; `wrap` lets both break onto more lines,
// `wrapSubtitle` the subtitle alone. The title is in the text colour unless `titleColour` says.
struct CardHeadingLook {
    QFont::Weight titleWeight = QFont::Bold;
    std::optional<QColor> subtitle;
    bool wrap = false;
    int titlePoints = 15;
    int subtitlePoints = 11;
    int lineSpacing = 2;
    bool wrapSubtitle = false;
    std::optional<QColor> titleColour = std::nullopt;
};

// A card's heading: the titles on the leading side of a row, the card's own controls (a text
// button, a badge, a spinner, a switch) added to `row` after them at the trailing edge, a symbol
// inserted before them. More lines under the subtitle go into `titles`. The owner sets the texts.
struct CardHeading {
    QHBoxLayout* row = nullptr;
    QVBoxLayout* titles = nullptr;
    PlainLabel* title = nullptr;
    PlainLabel* subtitle = nullptr; // none without a subtitle colour
};

// Adds the heading as a row of `into`.
CardHeading addCardHeading(QVBoxLayout* into, const CardHeadingLook& look);
