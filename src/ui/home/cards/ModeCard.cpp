/*
 * Builds the connection mode card and its custom-painted parts. The constructor lays out a heading
 * with spinner and badge, a row of two mode tiles, an info row, a notice and the Pelorin switch,
 * then ties them to the store. On every store change, refresh builds a ModeCardModel from a
 * connection snapshot and pushes it into each widget. Clicks never change what is shown directly:
 * a tile click or a switch toggle only asks the store, and the next change signal repaints the
 * result.
 */
#include "ui/home/cards/ModeCard.h"

#include "app/VektamorStore.h"
#include "config/Theme.h"
#include "config/Translate.h"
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

// The info row: an accent bar and the mode's explanation on the mode's fill.
class ModeInfoRow : public QWidget {
public:
    explicit ModeInfoRow(PlainLabel* text) {
        auto* row = new QHBoxLayout(this);
        // The left margin is the 3-pixel accent bar plus 10 of padding, so the text clears the
        // bar.
        row->setContentsMargins(3 + 10, 8, 0, 8);
        row->setSpacing(10);
        row->addWidget(text, 1);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    }
    void setColours(const QColor& accent, const QColor& fill) {
        m_accent = accent;
        m_fill = fill;
        update();
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QPainterPath clip;
        // Clipping to the rounded rect rounds the fill and also the accent bar's left corners.
        clip.addRoundedRect(QRectF(rect()), 12, 12);
        painter.setClipPath(clip);
        painter.fillRect(rect(), m_fill);
        painter.fillRect(QRectF(0, 0, 3, height()), m_accent);
    }

private:
    QColor m_accent;
    QColor m_fill;
};

} // namespace

ModeTileButton::ModeTileButton(QWidget* parent) : QAbstractButton(parent) {
    setFixedHeight(92);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setCursor(Qt::PointingHandCursor);
    // Checkable so the selection is reported to assistive tech; setTile is the only place the
    // checked state changes.
    setCheckable(true);
}

void ModeTileButton::setTile(const ModeTile& tile) {
    m_tile = tile;
    setEnabled(tile.enabled);
    setAccessibleName(tile.title);
    setChecked(tile.selected); // read out as the selected choice
    update();
}

void ModeTileButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    const QRectF box(rect());
    const bool selected = m_tile.selected;
    cardpaint::roundedBox(painter, box, 14, selected ? m_tile.selectedFill : Palette::ink(),
                          selected ? m_tile.accent : Theme::stroke(), selected ? 1.5 : 1);
    // The symbol and subtitle share one colour: the accent when selected, slate otherwise.
    const QColor soft = selected ? m_tile.accent : Palette::slate();
    // Symbol 19, title 14, subtitle 11, 3 apart, centred as one column.
    const qreal columnHeight = 19 + 3 + 17 + 3 + 14;
    // The column is 19 + 3 + 17 + 3 + 14 = 56 high, so in the 92-pixel tile it starts at y = 18.
    qreal y = (box.height() - columnHeight) / 2;
    // 9.5 is half the symbol's 19-pixel width, centring it horizontally.
    paintSymbol(painter, m_tile.symbol, QRectF(box.center().x() - 9.5, y, 19, 19), soft);
    y += 19 + 3;
    cardpaint::textLine(painter, QRectF(4, y, box.width() - 8, 17), m_tile.title, kitFont(14, QFont::Bold),
                        selected ? Theme::text() : Palette::textSoft(), Qt::AlignCenter);
    y += 17 + 3;
    cardpaint::textLine(painter, QRectF(4, y, box.width() - 8, 14), m_tile.subtitle,
                        kitFont(11, QFont::DemiBold), soft, Qt::AlignCenter);
    if (selected)
        cardpaint::checkmarkCircle(painter, QRectF(box.right() - 6 - 15, 6, 15, 15), m_tile.accent,
                                   m_tile.selectedFill);
    // A disabled tile is dimmed by a 35% ink veil painted over everything else.
    if (!isEnabled()) {
        QColor veil = Palette::ink();
        veil.setAlphaF(0.35f);
        cardpaint::roundedBox(painter, box, 14, veil, {}, 0);
    }
}

ModeBadge::ModeBadge(QWidget* parent) : QWidget(parent) {
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void ModeBadge::setBadge(const QString& text, const QColor& accent, const QColor& background) {
    // Unchanged values return early, skipping a relayout and repaint on each store change.
    if (text == m_text && accent == m_accent && background == m_background)
        return;
    m_text = text;
    m_accent = accent;
    m_background = background;
    // The width follows the text, so the layout must be told the size hint changed.
    updateGeometry();
    update();
}

QSize ModeBadge::sizeHint() const {
    // Text width rounded up plus 9 px per side, and 18 high; the radius of half the height in
    // paintEvent makes the capsule.
    return {int(std::ceil(textWidth(m_text, kitFont(11, QFont::Bold)))) + 18, 14 + 4};
}

void ModeBadge::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    const QRectF box(rect());
    QColor outline = m_accent;
    outline.setAlphaF(0.35f);
    cardpaint::roundedBox(painter, box, box.height() / 2, m_background, outline, 1);
    cardpaint::textLine(painter, box, m_text, kitFont(11, QFont::Bold), m_accent, Qt::AlignCenter);
}

ModeCard::ModeCard(VektamorStore& store, QWidget* parent) : QVCard(nullptr, parent), m_store(&store) {
    auto* content = new QWidget;
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(10);

    const CardHeading heading = addCardHeading(column, {});
    m_title = heading.title;
    QHBoxLayout* header = heading.row;
    m_spinner = new VkSpinner(14);
    m_spinner->setObjectName(QStringLiteral("modeSpinner"));
    header->addWidget(m_spinner);
    m_badge = new ModeBadge;
    m_badge->setObjectName(QStringLiteral("modeBadge"));
    header->addWidget(m_badge);

    m_tileRow = new QWidget;
    auto* tiles = new QHBoxLayout(m_tileRow);
    tiles->setContentsMargins(0, 0, 0, 0);
    tiles->setSpacing(8);
    // Two tiles are made once; refresh hides any that the model leaves unfilled.
    for (int i = 0; i < 2; ++i) {
        auto* tile = new ModeTileButton;
        tile->setObjectName(QStringLiteral("modeTile%1").arg(i));
        tiles->addWidget(tile, 1);
        m_tiles.push_back(tile);
        // Clicks on the selected tile or a disabled one do nothing; otherwise the store is asked
        // for the tile's mode, and the tile's look changes only when refresh applies the result.
        connect(tile, &QAbstractButton::clicked, this, [this, tile] {
            if (!m_store || tile->tile().selected || !tile->tile().enabled)
                return;
            m_store->requestConnectionMode(tile->tile().sendsMode);
        });
    }
    column->addWidget(m_tileRow);

    m_infoText = new PlainLabel(12, QFont::Normal, Theme::text());
    m_infoText->setObjectName(QStringLiteral("modeInfo"));
    m_infoText->setWordWrap(true);
    m_info = new ModeInfoRow(m_infoText);
    column->addWidget(m_info);

    m_notice = new PlainLabel(11, QFont::Normal, Palette::slateLight());
    m_notice->setObjectName(QStringLiteral("modeNotice"));
    m_notice->setWordWrap(true);
    column->addWidget(m_notice);

    auto* pelorinRow = new QHBoxLayout;
    pelorinRow->setSpacing(10);
    pelorinRow->addWidget(new SymbolView(Symbol::sparkles, Palette::lavender(), 16));
    auto* pelorinTexts = new QVBoxLayout;
    pelorinTexts->setSpacing(1);
    auto* pelorinTitle = new PlainLabel(14, QFont::Bold, Theme::text());
    pelorinTitle->setText(translate(QStringLiteral("Pelorin")));
    pelorinTexts->addWidget(pelorinTitle);
    m_pelorinLine = new PlainLabel(12, QFont::Normal, Palette::slateLight());
    m_pelorinLine->setObjectName(QStringLiteral("pelorinLine"));
    pelorinTexts->addWidget(m_pelorinLine);
    pelorinRow->addLayout(pelorinTexts);
    pelorinRow->addStretch();
    m_pelorin = new VkSwitch;
    m_pelorin->setObjectName(QStringLiteral("pelorinSwitch"));
    m_pelorin->setTint(Theme::violet());
    m_pelorin->setAccessibleName(translate(QStringLiteral("Pelorin")));
    pelorinRow->addWidget(m_pelorin);
    column->addLayout(pelorinRow);
    setContent(content);

    // Asks the store only when the switch differs from its routing, so echoing a value the store
    // already holds sends no request.
    connect(m_pelorin, &QAbstractButton::toggled, this, [this](bool on) {
        if (m_store && m_store->pelorinRouting() != on)
            m_store->choosePelorinRouting(on);
    });
    connect(&store, &VektamorStore::changed, this, &ModeCard::refresh);
    // Runs once now so the card is filled before the first change signal.
    refresh();
}

void ModeCard::refresh() {
    // m_store is a QPointer, so it is null once the store is destroyed.
    if (!m_store)
        return;
    const ModeCardModel model = modeCardModel(connectionSnapshot(*m_store));
    m_title->setTextIfChanged(model.title);
    m_spinner->setVisible(model.spinner);
    m_badge->setBadge(model.badge, model.accent, model.background);
    // An empty tile list hides the whole row, not only the tiles.
    m_tileRow->setVisible(!model.tiles.empty());
    for (std::size_t i = 0; i < m_tiles.size(); ++i) {
        m_tiles[i]->setVisible(i < model.tiles.size());
        if (i < model.tiles.size())
            m_tiles[i]->setTile(model.tiles[i]);
    }
    // m_info is set only in the constructor, to a ModeInfoRow, so the cast holds.
    static_cast<ModeInfoRow*>(m_info)->setColours(model.accent, model.background);
    m_infoText->setTextIfChanged(model.subtitle);
    m_notice->setVisible(model.notice.has_value());
    m_notice->setTextIfChanged(model.notice.value_or(QString()));
    // The blocker suppresses toggled while the model sets the switch, so a refresh never sends a
    // routing request back to the store; it lasts to the end of refresh.
    const QSignalBlocker quiet(m_pelorin);
    m_pelorin->setChecked(model.pelorin);
    m_pelorinLine->setTextIfChanged(model.pelorinLine);
}
