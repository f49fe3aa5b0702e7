/*
 * Builds the route card: a heading with an Optimize button, a row of up to four route chips, and a
 * footer with a status line and a See all link. On each store change, RouteBar reads the store
 * through connectionSnapshot and routeBarModel and pushes the result into its child widgets, which
 * paint themselves. Optimize asks the store for nodes unless a probe is running, and See all opens
 * the servers sheet.
 */
#include "ui/home/cards/RouteBar.h"

#include "app/VektamorStore.h"
#include "config/Theme.h"
#include "ui/common/CardHeading.h"
#include "ui/common/Controls.h"
#include "ui/common/Palette.h"
#include "ui/common/PlainLabel.h"
#include "ui/home/cards/CardPainting.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QVBoxLayout>
#include <cmath>

namespace {

const QColor kPreferredFill(15, 29, 56);
const QColor kNameColour(180, 194, 224);

} // namespace

RouteChipView::RouteChipView(QWidget* parent) : QWidget(parent) {
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

// The accessible name is always refreshed, but a repaint is scheduled only when a painted field
// differs.
void RouteChipView::setChip(const RouteChip& chip) {
    const bool same = chip.id == m_chip.id && chip.name == m_chip.name && chip.latency == m_chip.latency &&
                      chip.latencyColor == m_chip.latencyColor && chip.preferred == m_chip.preferred;
    m_chip = chip;
    setAccessibleName(chip.name + QStringLiteral(", ") + chip.latency);
    if (!same)
        update();
}

// The height matches paintEvent: 8 px padding, a 14 px name line, a 2 px gap, a 15 px latency line
// and 8 px padding, 47 in all.
QSize RouteChipView::sizeHint() const {
    return {60, 8 + 14 + 2 + 15 + 8};
}

void RouteChipView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    const QRectF box(rect());
    // A preferred chip gets a dark blue fill and a 1.5 px blue stroke; the others get ink with a 1
    // px stroke.
    cardpaint::roundedBox(painter, box, 12, m_chip.preferred ? kPreferredFill : Palette::ink(),
                          m_chip.preferred ? Theme::blue() : Theme::stroke(), m_chip.preferred ? 1.5 : 1);
    const QRectF inner = box.adjusted(8, 8, -8, -8);
    cardpaint::textLine(painter, QRectF(inner.left(), inner.top(), inner.width(), 14), m_chip.name,
                        kitFont(11, QFont::DemiBold), m_chip.preferred ? Theme::text() : kNameColour,
                        Qt::AlignLeft | Qt::AlignVCenter, Qt::ElideMiddle);
    cardpaint::textLine(painter, QRectF(inner.left(), inner.top() + 16, inner.width(), 15), m_chip.latency,
                        kitFont(12, QFont::Medium), m_chip.latencyColor, Qt::AlignLeft | Qt::AlignVCenter);
}

OptimizeButton::OptimizeButton(QWidget* parent)
    : QAbstractButton(parent), m_spinner(new VkSpinner(12, this)) {
    m_spinner->setColour(Palette::blueLight());
    m_spinner->setAttribute(Qt::WA_TransparentForMouseEvents);
    m_spinner->hide();
    setFixedHeight(32);
    setCursor(Qt::PointingHandCursor);
}

// The button is disabled while probing. updateGeometry is needed because the sizeHint width
// depends on both m_probing and the text. The spinner sits at x 12, vertically centred at (32 −
// 12) / 2 = 10.
void OptimizeButton::setProbing(bool probing, const QString& label) {
    m_probing = probing;
    setText(label);
    setEnabled(!probing);
    m_spinner->setVisible(probing);
    m_spinner->move(12, (32 - 12) / 2);
    updateGeometry();
    update();
}

QSize OptimizeButton::sizeHint() const {
    const int textWidth = int(std::ceil(::textWidth(text(), kitFont(12, QFont::Bold))));
    // Not probing with 60 px of text gives 12 + 60 + 12 = 84; probing adds 18 for the spinner and
    // its gap.
    return {12 + (m_probing ? 12 + 6 : 0) + textWidth + 12, 32};
}

void OptimizeButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    const QRectF box(rect());
    cardpaint::roundedBox(painter, box, box.height() / 2, m_probing ? kPreferredFill : Palette::blue(), {},
                          0);
    // 18 is the 12 px spinner plus a 6 px gap, matching sizeHint.
    const qreal left = 12 + (m_probing ? 18 : 0);
    cardpaint::textLine(painter, QRectF(left, 0, box.width() - left - 12, box.height()), text(),
                        kitFont(12, QFont::Bold), m_probing ? Palette::blueLight() : QColor(6, 16, 31),
                        Qt::AlignLeft | Qt::AlignVCenter);
}

RouteBar::RouteBar(VektamorStore& store, QWidget* parent) : QVCard(nullptr, parent), m_store(&store) {
    auto* content = new QWidget;
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(10);

    const CardHeading heading = addCardHeading(column, {QFont::Bold, Palette::slateLight()});
    m_title = heading.title;
    m_title->setObjectName(QStringLiteral("routeTitle"));
    m_subtitle = heading.subtitle;
    m_subtitle->setObjectName(QStringLiteral("routeSubtitle"));
    m_optimize = new OptimizeButton;
    m_optimize->setObjectName(QStringLiteral("optimize"));
    heading.row->addWidget(m_optimize, 0, Qt::AlignVCenter);

    m_chipRow = new QWidget;
    auto* chips = new QHBoxLayout(m_chipRow);
    chips->setContentsMargins(0, 0, 0, 0);
    chips->setSpacing(6);
    // Four chip views are created once and reused; refresh only shows, hides and fills them.
    for (int i = 0; i < 4; ++i) {
        auto* chip = new RouteChipView;
        chip->setObjectName(QStringLiteral("routeChip%1").arg(i));
        chips->addWidget(chip, 1);
        m_chips.push_back(chip);
    }
    column->addWidget(m_chipRow);

    auto* footer = new QHBoxLayout;
    m_status = new PlainLabel(12, QFont::Normal, Palette::slateLight());
    m_status->setObjectName(QStringLiteral("routeStatus"));
    footer->addWidget(m_status, 1);
    m_seeAll = new VkTextButton(QString(), 12, QFont::DemiBold, Palette::blue());
    m_seeAll->setObjectName(QStringLiteral("seeAll"));
    footer->addWidget(m_seeAll);
    column->addLayout(footer);
    setContent(content);

    connect(m_optimize, &QAbstractButton::clicked, this, [this] {
        // A click is ignored while the store reports a probe, even if the button has not yet been
        // disabled.
        if (!m_store || m_store->routeProbing())
            return;
        m_store->requestNodes();
    });
    connect(m_seeAll, &QAbstractButton::clicked, this, [this] {
        if (m_store)
            m_store->presentSheet(VektamorSheet::servers);
    });
    connect(&store, &VektamorStore::changed, this, &RouteBar::refresh);
    refresh();
}

void RouteBar::refresh() {
    if (!m_store)
        return;
    const RouteBarModel model = routeBarModel(connectionSnapshot(*m_store));
    m_title->setTextIfChanged(model.title);
    m_subtitle->setTextIfChanged(model.subtitle);
    m_optimize->setProbing(model.optimizeSpinner, model.optimizeLabel);
    // The whole row hides when there are no chips, and only the first four model chips are ever
    // shown.
    m_chipRow->setVisible(!model.chips.empty());
    for (std::size_t i = 0; i < m_chips.size(); ++i) {
        m_chips[i]->setVisible(i < model.chips.size());
        if (i < model.chips.size())
            m_chips[i]->setChip(model.chips[i]);
    }
    m_status->setTextIfChanged(model.statusLine);
    m_seeAll->setText(model.seeAll); // an unchanged text is kept without a relayout
}
