#include "ui/common/CardHeading.h"

#include "config/Theme.h"
#include "ui/common/PlainLabel.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

// Builds a card heading from a look: a row whose stretching leading column stacks the title and,
// when the look gives a colour, a subtitle, and adds that row to `into`.
CardHeading addCardHeading(QVBoxLayout* into, const CardHeadingLook& look) {
    CardHeading heading;
    heading.row = new QHBoxLayout;
    auto* titles = heading.titles = new QVBoxLayout;
    titles->setSpacing(look.lineSpacing);
    heading.title =
        new PlainLabel(look.titlePoints, look.titleWeight, look.titleColour.value_or(Theme::text()));
    heading.title->setWordWrap(look.wrap);
    titles->addWidget(heading.title);
    if (look.subtitle) {
        heading.subtitle = new PlainLabel(look.subtitlePoints, QFont::Normal, *look.subtitle);
        // The subtitle wraps when either flag is set.
        heading.subtitle->setWordWrap(look.wrap || look.wrapSubtitle);
        titles->addWidget(heading.subtitle);
    }
    heading.row->addLayout(titles, 1);
    into->addLayout(heading.row);
    return heading;
}
