/*
 * Builds the sheet for editing a screen's block layout: a title row with reset and done buttons, a
 * wrapped hint, and a scrolling list with one LayoutRowWidget per block. Arrows, the eye,
 * drag-and-drop and reset each send their change straight to the store. The store's changed signal
 * then drives refresh, which rebuilds the row models from the store's order and reuses row widgets
 * by block id, moving each into its place in the list. fixScreen must set m_screen and m_defaults
 * before any store call; the constructor and showEvent both call it, and it sets them only once.
 */
#include "ui/home/VektamorLayoutView.h"

#include "app/VektamorStore.h"
#include "config/Theme.h"
#include "ui/common/Controls.h"
#include "ui/common/Palette.h"
#include "ui/common/PlainLabel.h"
#include "ui/home/HomePainting.h"
#include "ui/home/HomeWidgets.h"

#include <QAbstractButton>
#include <QDialog>
#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollArea>
#include <QVBoxLayout>
#include <algorithm>

namespace {

// A 30 by 30 symbol button, dimmed while disabled.
class SymbolButton : public QAbstractButton {
public:
    SymbolButton(Symbol symbol, QWidget* parent) : QAbstractButton(parent), m_symbol(symbol) {
        setFixedSize(30, 30);
        setCursor(Qt::PointingHandCursor);
    }
    void setSymbol(Symbol symbol) {
        m_symbol = symbol;
        update();
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        const QColor color = isEnabled() ? Palette::blue() : withOpacity(Palette::slate(), 0.4);
        // The symbol is inset 8 px on each side, so it fills a 14 by 14 box centred in the 30 by
        // 30 button.
        paintSymbol(p, m_symbol, QRectF(rect()).adjusted(8, 8, -8, -8), color, 1.2);
    }

private:
    Symbol m_symbol;
};

} // namespace

LayoutRowWidget::LayoutRowWidget(QWidget* parent)
    : QWidget(parent), m_label(new PlainLabel(14, QFont::DemiBold, Theme::text(), this)),
      m_up(new SymbolButton(Symbol::chevronUp, this)), m_down(new SymbolButton(Symbol::chevronDown, this)),
      m_eye(new SymbolButton(Symbol::eye, this)) {
    m_up->setObjectName(QStringLiteral("moveUp"));
    m_down->setObjectName(QStringLiteral("moveDown"));
    m_eye->setObjectName(QStringLiteral("toggleHidden"));
    auto* line = new QHBoxLayout(this);
    line->setContentsMargins(16, 6, 16, 6);
    line->setSpacing(14);
    auto* handle = new SymbolView(Symbol::lines3, 14, 18, this);
    handle->setSymbol(Symbol::lines3, Palette::slate());
    line->addWidget(handle);
    line->addWidget(m_label, 1);
    line->addWidget(m_up);
    line->addWidget(m_down);
    line->addWidget(m_eye);
    connect(m_up, &QAbstractButton::clicked, this, &LayoutRowWidget::upClicked);
    connect(m_down, &QAbstractButton::clicked, this, &LayoutRowWidget::downClicked);
    connect(m_eye, &QAbstractButton::clicked, this, &LayoutRowWidget::eyeClicked);
}

void LayoutRowWidget::setRow(const LayoutRow& row) {
    // The object name carries the block id, so each row has its own name, such as "layoutRow-"
    // followed by the id.
    setObjectName(QStringLiteral("layoutRow-") + row.id);
    m_label->setTextIfChanged(row.label);
    m_label->setColour(row.labelColor);
    m_up->setEnabled(row.upEnabled);
    m_down->setEnabled(row.downEnabled);
    // m_eye is always built as a SymbolButton in the constructor, which is what this downcast
    // relies on; the symbol shows whether the block is hidden.
    static_cast<SymbolButton*>(m_eye)->setSymbol(row.hidden ? Symbol::eyeSlash : Symbol::eye);
    m_up->setAccessibleName(row.upLabel);
    m_down->setAccessibleName(row.downLabel);
    m_eye->setAccessibleName(row.eyeLabel);
}

// A press on one of the child buttons goes to that button, so a drag starts only on the handle,
// label or margins. Presses with other buttons are accepted but start no drag.
void LayoutRowWidget::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) {
        m_dragFrom = mapToParent(event->position());
        setCursor(Qt::ClosedHandCursor);
    }
    event->accept();
}

// Moves are accepted but the row is not moved; it stays in place until the release decides the new
// position.
void LayoutRowWidget::mouseMoveEvent(QMouseEvent* event) {
    event->accept();
}

void LayoutRowWidget::mouseReleaseEvent(QMouseEvent* event) {
    // Only a left release that follows a recorded left press emits. Clearing m_dragFrom first
    // means a second release emits nothing. The pixel offset is truncated to int.
    if (event->button() == Qt::LeftButton && m_dragFrom) {
        const qreal dy = mapToParent(event->position()).y() - m_dragFrom->y();
        m_dragFrom.reset();
        unsetCursor();
        emit dropped(int(dy));
    }
    event->accept();
}

void LayoutRowWidget::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), Theme::cardFill());
}

VektamorLayoutView::VektamorLayoutView(VektamorStore& store, QDialog* dialog, QWidget* parent)
    : QWidget(parent), m_store(store), m_dialog(dialog), m_list(new QVBoxLayout) {
    setObjectName(QStringLiteral("layoutView"));
    // Auto fill with the palette's Window colour gives the sheet the theme background behind all
    // rows.
    setAutoFillBackground(true);
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, Theme::background());
    setPalette(palette);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 16, 0, 0);
    column->setSpacing(12);
    auto* title = new QHBoxLayout;
    title->setContentsMargins(16, 0, 16, 0);
    title->setSpacing(14);
    m_heading = new PlainLabel(18, QFont::Bold, Theme::text(), this);
    title->addWidget(m_heading, 1);
    m_reset = new VkTextButton(QString(), 14, QFont::Normal, Palette::rose(), this);
    m_reset->setObjectName(QStringLiteral("layoutReset"));
    m_done = new VkTextButton(QString(), 14, QFont::DemiBold, Theme::blue(), this);
    m_done->setObjectName(QStringLiteral("layoutDone"));
    title->addWidget(m_reset);
    title->addWidget(m_done);
    column->addLayout(title);
    m_hint = new PlainLabel(12, QFont::Normal, Palette::slateLight(), this);
    m_hint->setWordWrap(true);
    m_hint->setContentsMargins(16, 0, 16, 0);
    column->addWidget(m_hint);

    auto* scroll = new QScrollArea(this);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    auto* listContent = new QWidget;
    auto* listColumn = new QVBoxLayout(listContent);
    listColumn->setContentsMargins(0, 0, 0, 0);
    listColumn->setSpacing(1);
    // m_list has no parent when created; adding it to listColumn below gives it an owner, and the
    // stretch after it keeps rows packed at the top.
    m_list->setSpacing(1);
    listColumn->addLayout(m_list);
    listColumn->addStretch(1);
    scroll->setWidget(listContent);
    column->addWidget(scroll, 1);

    connect(m_reset, &QAbstractButton::clicked, this, &VektamorLayoutView::reset);
    // done is emitted before the dialog is accepted, so listeners run while the dialog is still
    // open. m_dialog is a QPointer, so accept is skipped once the dialog is gone.
    connect(m_done, &QAbstractButton::clicked, this, [this] {
        emit done();
        if (m_dialog)
            m_dialog->accept();
    });
    connect(&store, &VektamorStore::changed, this, &VektamorLayoutView::refresh);
    // fixScreen has to come before refresh, because refresh reads m_screen and m_defaults.
    fixScreen();
    refresh();
}

void VektamorLayoutView::fixScreen() {
    // The screen is the one showing when the sheet opened, whatever happens to the connection
    // while it stays open.
    if (!m_screen.isEmpty())
        return;
    // Both the screen key and its default block list follow from whether the dashboard is
    // connected at this moment.
    const bool connected = m_store.dashboardConnected();
    m_screen = screenKey(connected);
    m_defaults = defaultBlocks(connected);
}

void VektamorLayoutView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // fixScreen does nothing here once the constructor has set the screen; the refresh picks up
    // any store change made while the sheet was hidden.
    fixScreen();
    refresh();
}

LayoutRowWidget* VektamorLayoutView::rowWidget(const QString& id) const {
    const auto found = m_rowWidgets.find(id);
    // Gives nullptr for an id that has never had a row.
    return found == m_rowWidgets.end() ? nullptr : found->second;
}

void VektamorLayoutView::move(const QString& id, int offset) {
    // The whole new order is computed from the store's current order and handed back to the store
    // for this screen.
    m_store.moveBlock(moveElement(m_store.blockOrder(m_screen, m_defaults), id, offset), m_screen);
}

// Worked example: order [a, b, c, d] and drop("b", 5) give from 1 and to clamp(6, 0, 3) = 3, so
// the order becomes [a, c, d, b]. An unknown id or zero rows returns first, so the order is never
// empty when size() - 1 is used. A clamp back to the same place leaves the store untouched.
void VektamorLayoutView::drop(const QString& id, int rows) {
    QStringList order = m_store.blockOrder(m_screen, m_defaults);
    const qsizetype from = order.indexOf(id);
    if (from < 0 || rows == 0)
        return;
    const qsizetype to = std::clamp<qsizetype>(from + rows, 0, order.size() - 1);
    if (to == from)
        return;
    order.move(from, to);
    m_store.moveBlock(std::move(order), m_screen);
}

void VektamorLayoutView::toggleHidden(const QString& id) {
    m_store.toggleBlockHidden(id, m_screen);
}

void VektamorLayoutView::reset() {
    m_store.resetLayout(m_screen);
}

void VektamorLayoutView::refresh() {
    const LayoutSheetTexts texts = layoutSheetTexts();
    m_heading->setTextIfChanged(texts.title);
    // The sheet is a window of its own on this desktop: its title bar names it too.
    if (m_dialog)
        m_dialog->setWindowTitle(texts.title);
    m_reset->setText(texts.reset); // an unchanged text is kept without a relayout
    m_done->setText(texts.done);
    m_hint->setTextIfChanged(texts.hint);

    // m_rows is replaced whole on each refresh; rows() exposes it.
    m_rows = layoutRows(m_store.blockOrder(m_screen, m_defaults), m_store.layoutHidden(), m_screen);
    int index = 0;
    for (const LayoutRow& row : m_rows) {
        // operator[] inserts a null entry for a new id, which is how a new block gets its widget
        // created just below.
        LayoutRowWidget*& widget = m_rowWidgets[row.id];
        if (!widget) {
            widget = new LayoutRowWidget(this);
            // The id is copied so the lambdas keep it after the row model is replaced.
            const QString id = row.id;
            connect(widget, &LayoutRowWidget::upClicked, this, [this, id] { moveUp(id); });
            connect(widget, &LayoutRowWidget::downClicked, this, [this, id] { moveDown(id); });
            connect(widget, &LayoutRowWidget::eyeClicked, this, [this, id] { toggleHidden(id); });
            connect(widget, &LayoutRowWidget::dropped, this, [this, id, widget](int dy) {
                // Example: a 42 px row with 1 px spacing gives pitch 43; dy 30 gives (30 + 21) /
                // 43 = 1 place down, dy -20 gives -41 / 43 = 0 and dy -25 gives -46 / 43 = -1. The
                // max keeps the divisor at least 1 for a zero-height row.
                const int pitch = std::max(1, widget->height() + m_list->spacing());
                // Past half a row counts as the next place.
                drop(id, (dy + (dy >= 0 ? pitch / 2 : -pitch / 2)) / pitch);
            });
        }
        widget->setRow(row);
        // A widget is reinserted only when it is out of place, so an unchanged order causes no
        // layout churn.
        if (m_list->indexOf(widget) != index) {
            m_list->removeWidget(widget);
            m_list->insertWidget(index, widget);
        }
        widget->show();
        ++index;
    }
}

SheetRouter::Factory layoutSheetFactory() {
    return [](VektamorStore& store, const SheetRoute&, QDialog& dialog) -> QWidget* {
        // The dialog is both the one Done accepts and the parent that owns the view.
        return new VektamorLayoutView(store, &dialog, &dialog);
    };
}
