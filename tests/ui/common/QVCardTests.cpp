/*
 * Checks the card container's layout, content replacement and painting. CardHost puts a card in a
 * zero-margin vertical layout with a trailing stretch, inside a shown window of the given width.
 * It activates that layout so the geometry is settled before any assertion reads it. The layout
 * tests expect the card to take the whole offered width and its content to sit kPadding in from
 * each edge, either at its own fixed size or stretched across the inner width. The paint test
 * renders a card with no content into a transparent image and samples its centre, a corner and an
 * edge.
 */
#include "config/Theme.h"
#include "ui/common/QVCard.h"

#include <QImage>
#include <QLabel>
#include <QVBoxLayout>
#include <gtest/gtest.h>

namespace {

// A host window of a fixed width with the card in a vertical layout, as the screens use it.
struct CardHost {
    QWidget window;
    QVCard* card;
    explicit CardHost(QWidget* content, int width = 400) {
        auto* layout = new QVBoxLayout(&window);
        layout->setContentsMargins(0, 0, 0, 0);
        card = new QVCard(content);
        layout->addWidget(card);
        // The stretch takes the spare height below the card, so the height check in the first test
        // sees the card's own height rather than the window's 300.
        layout->addStretch();
        window.resize(width, 300);
        window.show();
        // activate() applies the layout at once instead of on a later event-loop turn, so the
        // tests can read geometry straight after construction.
        window.layout()->activate();
    }
};

TEST(QVCard, NarrowContentStillSpansTheOfferedWidth) {
    auto* label = new QLabel("Hi");
    // A fixed policy keeps the label at its size hint, so only the card, not its content, is
    // expected to span the window.
    label->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    CardHost host(label);
    EXPECT_EQ(host.card->width(), 400);
    EXPECT_EQ(label->x(), QVCard::kPadding);
    // At a width of 400 the inner width is 400 - 2 * kPadding, and the fixed "Hi" label stays
    // narrower than that.
    EXPECT_LT(label->width(), 400 - 2 * QVCard::kPadding);
    EXPECT_EQ(host.card->height(), label->height() + 2 * QVCard::kPadding);
}

TEST(QVCard, GrowingContentFillsTheInnerWidth) {
    auto* label = new QLabel("A row of text");
    label->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    CardHost host(label, 360);
    // At a width of 360 an expanding label fills the whole inner rectangle: origin (kPadding,
    // kPadding), width 360 - 2 * kPadding, and the card's height less both paddings.
    EXPECT_EQ(label->geometry(), QRect(QVCard::kPadding, QVCard::kPadding, 360 - 2 * QVCard::kPadding,
                                       host.card->height() - 2 * QVCard::kPadding));
}

TEST(QVCard, ReplacingContentDeletesTheOldOne) {
    QVCard card(new QLabel("old"));
    QPointer<QWidget> old = card.content();
    auto* fresh = new QLabel("new");
    card.setContent(fresh);
    // No event loop runs between setContent and this check, so the old content must be destroyed
    // inside setContent itself for the QPointer to read null.
    EXPECT_TRUE(old.isNull());
    EXPECT_EQ(card.content(), fresh);
    EXPECT_EQ(fresh->parentWidget(), &card);
}

TEST(QVCard, PaintsRoundedFillWithOutlineAndClearCorners) {
    QWidget empty;
    empty.setFixedSize(100, 40);
    QVCard card(nullptr);
    card.resize(200, 100);
    QImage image(card.size(), QImage::Format_ARGB32);
    // The transparent fill leaves alpha 0 wherever the card paints nothing, which the corner check
    // depends on.
    image.fill(Qt::transparent);
    card.render(&image, QPoint(), QRegion(), QWidget::RenderFlags());

    EXPECT_EQ(image.pixelColor(100, 50).rgba(), Theme::cardFill().rgba()) << "centre";
    EXPECT_EQ(qAlpha(image.pixel(0, 0)), 0) << "outside the rounded corner";
    // The outline shows as a blend of stroke and fill along the straight edges.
    const QColor edge = image.pixelColor(100, 0);
    EXPECT_GT(edge.alpha(), 0);
    EXPECT_NE(edge.rgba(), Theme::cardFill().rgba());
}

} // namespace
