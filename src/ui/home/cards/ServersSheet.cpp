/*
 * Implements the servers sheet: a searchable list of every node plus an Automatic row, from which
 * one choice is applied before the sheet asks to close. ServersSheet builds the header, the search
 * field and a scroll area around ServerListView. On each store change or keystroke it rebuilds a
 * ServersSheetModel and hands the model's rows to the list. ServerListView paints only the rows in
 * the exposed area and turns a left click into a row index, which the sheet maps back to a node id
 * for the chooser. When the chooser's task finishes, or Done is pressed, dismiss emits
 * dismissRequested once, and makeServersSheet wires that signal to the dialog's reject.
 */
#include "ui/home/cards/ServersSheet.h"

#include "app/TaskHandle.h"
#include "app/VektamorStore.h"
#include "config/Theme.h"
#include "config/Translate.h"
#include "ui/common/Controls.h"
#include "ui/common/Palette.h"
#include "ui/common/PlainLabel.h"
#include "ui/home/cards/CardPainting.h"

#include <QDialog>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QScrollArea>
#include <QVBoxLayout>
#include <algorithm>

namespace {

const QColor kSelectedFill(15, 29, 56);
const QColor kTitleColour(180, 194, 224);
const QColor kSheetBackground(11, 18, 32);

} // namespace

ServerListView::ServerListView(QWidget* parent) : QWidget(parent) {
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void ServerListView::setRows(std::vector<ServerRow> rows, bool enabled) {
    // The height depends only on the row count, so geometry is redone only when the count changes.
    // A re-sort with the same count just repaints.
    const bool resized = rows.size() != m_rows.size();
    m_rows = std::move(rows);
    m_enabled = enabled;
    if (resized) {
        setFixedHeight(sizeHint().height());
        updateGeometry();
    }
    update();
}

QRect ServerListView::rowRect(std::size_t index) const {
    // Rows sit one pitch of 52 px apart (46 + 6), so row 2 spans y 104 to 149.
    return {0, int(index) * (kRowHeight + kSpacing), width(), kRowHeight};
}

QSize ServerListView::sizeHint() const {
    const int n = int(m_rows.size());
    // Three rows give 3 × 46 + 2 × 6 = 150 px, and no rows give 0. The width is only a hint, since
    // the size policy expands horizontally.
    return {300, n ? n * kRowHeight + (n - 1) * kSpacing : 0};
}

void ServerListView::paintEvent(QPaintEvent* event) {
    QPainter painter(this);
    const int pitch = kRowHeight + kSpacing;
    // Only rows that meet the exposed rectangle are painted. A top of 110 and a bottom of 200 give
    // first 2 and last min(count, 200 / 52 + 1 = 4), so rows 2 and 3 are drawn.
    const std::size_t first = std::size_t(std::max(0, event->rect().top() / pitch));
    const std::size_t last =
        std::min(m_rows.size(), std::size_t(std::max(0, event->rect().bottom() / pitch + 1)));
    for (std::size_t i = first; i < last; ++i)
        paintRow(painter, QRectF(rowRect(i)), m_rows[i]);
}

void ServerListView::paintRow(QPainter& painter, const QRectF& box, const ServerRow& row) const {
    // The right-hand parts are placed first, each one moving the right edge leftwards: checkmark,
    // then latency, then the Best badge. The index and the title then fill from the left up to
    // whatever room remains.
    cardpaint::roundedBox(painter, box, 12, row.selected ? kSelectedFill : Palette::ink(),
                          row.selected ? Theme::blue() : Theme::stroke(), row.selected ? 1.5 : 1);
    qreal right = box.right() - 12;
    if (row.selected) {
        paintSymbol(painter, Symbol::cardCheckmark, QRectF(right - 12, box.center().y() - 6, 12, 12),
                    Theme::blue());
        right -= 12 + 10;
    }
    const QFont latencyFont = kitFont(13, QFont::Medium);
    const qreal latencyWidth = textWidth(row.latency, latencyFont);
    cardpaint::textLine(painter, QRectF(right - latencyWidth, box.top(), latencyWidth + 1, box.height()),
                        row.latency, latencyFont, row.latencyColor, Qt::AlignRight | Qt::AlignVCenter);
    right -= latencyWidth + 10;
    if (row.best) {
        const QFont badgeFont = kitFont(11, QFont::Bold);
        const QString best = translate(QStringLiteral("Best"));
        const qreal badgeWidth = textWidth(best, badgeFont) + 16;
        const QRectF badge(right - badgeWidth, box.center().y() - 9, badgeWidth, 18);
        QColor fill = Theme::blue();
        fill.setAlphaF(0.28f);
        cardpaint::roundedBox(painter, badge, 9, fill, {}, 0);
        cardpaint::textLine(painter, badge, best, badgeFont, Palette::blueLight(), Qt::AlignCenter);
        right -= badgeWidth + 10;
    }
    const QFont indexFont = kitFont(13);
    // The index column is at least 22 px wide so that short numbers line up when right-aligned.
    const qreal indexWidth = std::max<qreal>(22, textWidth(row.index, indexFont));
    const qreal left = box.left() + 12;
    cardpaint::textLine(painter, QRectF(left, box.top(), indexWidth, box.height()), row.index, indexFont,
                        Palette::slate(), Qt::AlignRight | Qt::AlignVCenter);
    const qreal titleLeft = left + indexWidth + 10;
    // The title's width is clamped at 0 when the right-hand parts already reach past its left
    // edge.
    cardpaint::textLine(painter,
                        QRectF(titleLeft, box.top(), std::max<qreal>(0, right - 4 - titleLeft), box.height()),
                        row.title, kitFont(14, QFont::DemiBold), row.selected ? Theme::text() : kTitleColour,
                        Qt::AlignLeft | Qt::AlignVCenter);
}

void ServerListView::mouseReleaseEvent(QMouseEvent* event) {
    // Clicks are ignored while the rows are disabled, which the model sets while the store is
    // busy.
    if (event->button() != Qt::LeftButton || !m_enabled)
        return;
    const int pitch = kRowHeight + kSpacing;
    const int y = int(event->position().y());
    // y / pitch gives the candidate row, and the rowRect check then drops clicks in the 6 px gaps.
    // For example, y 100 gives row 1 (52 to 97) and the click is ignored.
    const std::size_t index = std::size_t(std::max(0, y / pitch));
    if (index < m_rows.size() && rowRect(index).contains(event->position().toPoint()))
        emit rowClicked(index);
}

ServersSheet::ServersSheet(VektamorStore& store, Chooser choose, QWidget* parent)
    : QWidget(parent), m_store(&store), m_choose(std::move(choose)) {
    // The default chooser holds the store through a QPointer. Once the store is gone it returns an
    // empty task, and pick then does nothing.
    if (!m_choose)
        m_choose = [store = QPointer<VektamorStore>(&store)](std::optional<QString> nodeId) {
            return store ? store->requestSelectNode(std::move(nodeId)) : TaskPointer();
        };
    setAutoFillBackground(true);
    // The sheet's palette sets the search field's text, base and placeholder colours, since the
    // field is drawn without a frame.
    QPalette colours = palette();
    colours.setColor(QPalette::Window, kSheetBackground);
    colours.setColor(QPalette::Base, Palette::ink());
    colours.setColor(QPalette::Text, Theme::text());
    colours.setColor(QPalette::PlaceholderText, Palette::slate());
    setPalette(colours);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(16, 16, 16, 16);
    column->setSpacing(12);

    auto* header = new QHBoxLayout;
    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    m_title = new PlainLabel(20, QFont::Bold, Theme::text());
    texts->addWidget(m_title);
    m_subtitle = new PlainLabel(13, QFont::Normal, Palette::slateLight());
    m_subtitle->setObjectName(QStringLiteral("serversSubtitle"));
    texts->addWidget(m_subtitle);
    header->addLayout(texts);
    header->addStretch();
    m_done = new VkTextButton(QString(), 14, QFont::DemiBold, Theme::blue());
    m_done->setObjectName(QStringLiteral("done"));
    header->addWidget(m_done);
    column->addLayout(header);

    auto* field = new RoundedPanel(12, Palette::ink(), Theme::stroke(), 1);
    auto* fieldLayout = new QHBoxLayout(field);
    fieldLayout->setContentsMargins(10, 10, 10, 10);
    m_search = new QLineEdit;
    m_search->setObjectName(QStringLiteral("search"));
    m_search->setFrame(false);
    m_search->setFont(kitFont(13));
    m_search->setAttribute(Qt::WA_MacShowFocusRect, false);
    fieldLayout->addWidget(m_search);
    column->addWidget(field);

    auto* scrolled = new QWidget;
    auto* scrolledLayout = new QVBoxLayout(scrolled);
    scrolledLayout->setContentsMargins(0, 0, 0, 0);
    scrolledLayout->setSpacing(6);
    m_list = new ServerListView;
    m_list->setObjectName(QStringLiteral("serverList"));
    scrolledLayout->addWidget(m_list);
    m_message = new PlainLabel(13, QFont::Normal, Palette::slateLight());
    m_message->setObjectName(QStringLiteral("serversMessage"));
    m_message->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    m_message->setContentsMargins(0, 12, 0, 0);
    m_message->setWordWrap(true);
    scrolledLayout->addWidget(m_message);
    scrolledLayout->addStretch();
    // The list's height is fixed from its row count, so the resizable scroll area keeps at least
    // that height and scrolls over it. The horizontal bar is off because the rows follow the
    // width.
    m_scroll = new QScrollArea;
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setWidgetResizable(true);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    m_scroll->setWidget(scrolled);
    m_scroll->viewport()->setAutoFillBackground(false);
    scrolled->setAutoFillBackground(false);
    column->addWidget(m_scroll, 1);

    connect(m_done, &QAbstractButton::clicked, this, &ServersSheet::dismiss);
    // Each keystroke rebuilds the model, so the filter and the numbering follow the text at once.
    connect(m_search, &QLineEdit::textChanged, this, &ServersSheet::refresh);
    connect(m_list, &ServerListView::rowClicked, this, [this](std::size_t index) {
        // The index is checked against the current rows before a row is read.
        if (index < m_list->rows().size())
            pick(m_list->rows()[index].nodeId);
    });
    connect(&store, &VektamorStore::changed, this, &ServersSheet::refresh);
    // The sheet is filled once at construction, so it is never shown empty while it waits for the
    // first store change.
    refresh();
}

QString ServersSheet::query() const {
    return m_search->text();
}

void ServersSheet::refresh() {
    // Once the store is destroyed the sheet keeps its last content.
    if (!m_store)
        return;
    ServersSheetModel model = serversSheetModel(connectionSnapshot(*m_store), m_search->text());
    m_title->setTextIfChanged(model.title);
    // The sheet is a window of its own on this desktop: its title bar names it too.
    window()->setWindowTitle(model.title);
    m_subtitle->setTextIfChanged(model.subtitle);
    // Both keep an unchanged text without a relayout.
    m_done->setText(model.done);
    m_search->setPlaceholderText(model.searchPlaceholder);
    // The rows are moved out of the model into the list.
    m_list->setRows(std::move(model.rows), model.rowsEnabled);
    // The message shows only when the model sets one, which happens when no node row is listed.
    m_message->setVisible(model.message.has_value());
    m_message->setTextIfChanged(model.message.value_or(QString()));
}

void ServersSheet::pick(std::optional<QString> nodeId) {
    // A choice made while the store is busy is dropped, and so is one the chooser declines by
    // returning no task. In both cases the sheet stays open.
    if (!m_store || m_store->busy())
        return;
    const TaskPointer choosing = m_choose(std::move(nodeId));
    if (!choosing)
        return;
    choosing->onFinished([self = QPointer<ServersSheet>(this)] {
        // A sheet closed meanwhile (by "Done") stays closed and closes nothing else.
        if (self)
            self->dismiss();
    });
}

void ServersSheet::dismiss() {
    // Done and the end of a choice can both arrive, and this flag keeps dismissRequested to at
    // most one emission.
    if (m_dismissed)
        return;
    m_dismissed = true;
    emit dismissRequested();
}

ServersSheet* makeServersSheet(VektamorStore& store, QDialog& dialog, ServersSheet::Chooser choose) {
    // The dialog owns the sheet as its child, and the sheet's dismissal rejects that dialog.
    auto* sheet = new ServersSheet(store, std::move(choose), &dialog);
    QObject::connect(sheet, &ServersSheet::dismissRequested, &dialog, &QDialog::reject);
    return sheet;
}
