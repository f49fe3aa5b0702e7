/*
 * Lays out the signed-in home screen as one vertical column inside a scroll area that only scrolls
 * vertically. The column holds a pinned notice card, the connect ring, a nested column of blocks,
 * the "Edit layout" button and a closing stretch; header, banner and footer widgets are inserted
 * into it from outside through setSlot. Each refresh rebuilds a DashboardViewModel from the store
 * snapshot. It then makes block widgets from the factories only when they are first needed, and
 * reorders, shows or hides them to match the model.
 */
#include "ui/home/VektamorDashboard.h"

#include "app/StoreSnapshots.h"
#include "app/VektamorStore.h"
#include "config/Theme.h"
#include "ui/common/CardHeading.h"
#include "ui/common/Palette.h"
#include "ui/common/PlainLabel.h"
#include "ui/common/QVCard.h"
#include "ui/home/HomePainting.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QFontMetricsF>
#include <QKeySequence>
#include <QPainter>
#include <QSet>
#include <QVBoxLayout>

namespace {

// The "Edit layout" capsule.
class EditLayoutButton : public QAbstractButton {
public:
    explicit EditLayoutButton(QWidget* parent) : QAbstractButton(parent) {
        setObjectName(QStringLiteral("editLayout"));
        setCursor(Qt::PointingHandCursor);
    }
    void setLabel(const QString& label) {
        if (label == text())
            return;
        setText(label);
        setAccessibleName(label);
    }
    // 14 padding + 13 symbol + 6 gap + text + 14 padding + 1 pixel for rounding, so 48 plus the
    // text width. The height is the text line, at least 15, plus 8 above and below, so at least
    // 31.
    QSize sizeHint() const override {
        return {int(14 + 13 + 6 + textWidth(text(), homeFont(12, QFont::DemiBold)) + 14 + 1),
                int(8 + std::max<qreal>(15, QFontMetricsF(homeFont(12, QFont::DemiBold)).height()) + 8)};
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        const QRectF r(rect());
        paintCapsule(p, r, Qt::transparent, Theme::stroke());
        paintSymbol(p, Symbol::sliders, QRectF(14, r.center().y() - 6.5, 13, 13), Palette::slateLight());
        paintLine(p, QRectF(14 + 13 + 6, 0, r.width() - 14 - 13 - 6 - 14 + 1, r.height()), text(),
                  homeFont(12, QFont::DemiBold), Palette::slateLight(), Qt::AlignLeft | Qt::AlignVCenter);
    }
};

} // namespace

VektamorDashboard::VektamorDashboard(VektamorStore* store, BlockFactories factories, QWidget* parent)
    : QScrollArea(parent), m_store(store), m_factories(std::move(factories)) {
    setObjectName(QStringLiteral("dashboard"));
    // A resizable content widget with horizontal scrolling off keeps the column as wide as the
    // viewport.
    setWidgetResizable(true);
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* content = new QWidget;
    content->setObjectName(QStringLiteral("dashboardContent"));
    m_column = new QVBoxLayout(content);
    m_column->setContentsMargins(16, 16, 16, 16);
    m_column->setSpacing(14);

    auto* noticeContent = new QWidget;
    auto* noticeColumn = new QVBoxLayout(noticeContent);
    noticeColumn->setContentsMargins(0, 0, 0, 0);
    CardHeadingLook noticeLook;
    noticeLook.titleWeight = QFont::DemiBold;
    noticeLook.titlePoints = 14;
    noticeLook.titleColour = Theme::amber();
    noticeLook.subtitle = Theme::text();
    noticeLook.subtitlePoints = 12;
    noticeLook.lineSpacing = 4;
    noticeLook.wrap = true;
    // The notice's subject and body labels are kept so that refresh can change their text in
    // place.
    const CardHeading notice = addCardHeading(noticeColumn, noticeLook);
    m_noticeSubject = notice.title;
    m_noticeBody = notice.subtitle;
    m_notice = new QVCard(noticeContent, content);
    m_notice->setObjectName(QStringLiteral("pinnedNotice"));
    m_column->addWidget(m_notice);

    m_ring = new VektamorConnectRing(store, 276, content);
    m_column->addWidget(m_ring);

    // The blocks get a column of their own, so reordering them never disturbs the fixed parts
    // around them.
    m_blockColumn = new QVBoxLayout;
    m_blockColumn->setSpacing(14);
    m_column->addLayout(m_blockColumn);

    auto* edit = new EditLayoutButton(content);
    m_editLayout = edit;
    connect(edit, &QAbstractButton::clicked, this, [this] {
        if (m_store)
            m_store->presentSheet(VektamorSheet::layout);
    });
    m_column->addWidget(edit, 0, Qt::AlignHCenter);
    // setFooter inserts at count - 1, which depends on this stretch staying the last item.
    m_column->addStretch(1);
    setWidget(content);

    // The platform's refresh command syncs the account in the background, so a failed refresh
    // shows nothing. Not every theme binds Ctrl+R to it, so it is added where missing.
    auto* refreshAccount = new QAction(this);
    refreshAccount->setObjectName(QStringLiteral("refreshAccount"));
    QList<QKeySequence> refreshKeys = QKeySequence::keyBindings(QKeySequence::Refresh);
    if (const QKeySequence reload(Qt::CTRL | Qt::Key_R); !refreshKeys.contains(reload))
        refreshKeys.append(reload);
    refreshAccount->setShortcuts(refreshKeys);
    // A window-wide context lets the shortcut fire whichever child has focus; the sync is
    // requested only when signed in.
    refreshAccount->setShortcutContext(Qt::WindowShortcut);
    addAction(refreshAccount);
    connect(refreshAccount, &QAction::triggered, this, [this] {
        if (m_store && m_store->isSignedIn())
            m_store->requestSync();
    });

    if (store)
        connect(store, &VektamorStore::changed, this, &VektamorDashboard::refresh);
    refresh();
}

void VektamorDashboard::setBlockFactory(VektamorBlock block, BlockFactory factory) {
    m_factories[block] = std::move(factory);
    refresh();
}

void VektamorDashboard::setSlot(QPointer<QWidget>& slot, QWidget* widget, int index) {
    // The old widget is released with deleteLater, and the new one goes in at an index of the
    // outer column. The banner goes in after the header when a header exists.
    if (slot)
        slot->deleteLater();
    slot = widget;
    if (widget)
        m_column->insertWidget(index, widget);
}

void VektamorDashboard::setHeader(QWidget* header) {
    setSlot(m_header, header, 0);
    if (header)
        header->setContentsMargins(0, 8, 0, 0);
}

void VektamorDashboard::setMaintenanceBanner(QWidget* banner) {
    setSlot(m_banner, banner, m_header ? 1 : 0);
    refresh();
}

void VektamorDashboard::setFooter(QWidget* footer) {
    // Before the closing stretch.
    setSlot(m_footer, footer, m_column->count() - 1);
}

QWidget* VektamorDashboard::blockWidget(VektamorBlock block) const {
    const auto found = m_blocks.find(block);
    // The QPointer reads null once the widget has been destroyed, so a destroyed block reads as
    // not made.
    return found == m_blocks.end() ? nullptr : found->second.data();
}

QList<VektamorBlock> VektamorDashboard::shownBlocks() const {
    QList<VektamorBlock> shown;
    // Walks the block column in layout order and maps each visible widget back to its block by
    // scanning m_blocks.
    for (int i = 0; i < m_blockColumn->count(); ++i) {
        QWidget* widget = m_blockColumn->itemAt(i)->widget();
        if (!widget || widget->isHidden())
            continue;
        for (const auto& [block, made] : m_blocks)
            if (made == widget)
                shown.append(block);
    }
    return shown;
}

QWidget* VektamorDashboard::ensureBlock(VektamorBlock block) {
    if (QWidget* made = blockWidget(block))
        return made;
    const auto factory = m_factories.find(block);
    // A missing or empty factory, or a factory that returns null, caches nothing, so the next
    // refresh tries again.
    if (factory == m_factories.end() || !factory->second)
        return nullptr;
    QWidget* made = factory->second(m_store);
    if (!made)
        return nullptr;
    // Parented to the scroll area's content widget, where the block column lives.
    made->setParent(QScrollArea::widget());
    m_blocks[block] = made;
    return made;
}

void VektamorDashboard::refresh() {
    if (!m_store)
        return;
    m_model = dashboardModel(storeSnapshot(*m_store));
    if (m_banner)
        m_banner->setVisible(m_model.maintenance);
    // The cast holds because the constructor always stores an EditLayoutButton here.
    static_cast<EditLayoutButton*>(m_editLayout)->setLabel(m_model.editLayout);
    m_notice->setVisible(m_model.notice.has_value());
    if (m_model.notice) {
        m_noticeSubject->setTextIfChanged(m_model.notice->subject);
        m_noticeBody->setVisible(m_model.notice->body.has_value());
        m_noticeBody->setTextIfChanged(m_model.notice->body.value_or(QString()));
    }
    // Shown blocks in order first; every other made block stays in the column, hidden.
    int index = 0;
    QSet<VektamorBlock> shown;
    // Each shown block is moved to its position only when it is out of place. Example: shown [a,
    // b] puts a at 0 and b at 1. The local block keeps its place even while hidden because the
    // model's local flag is off.
    for (VektamorBlock block : m_model.shown) {
        QWidget* widget = ensureBlock(block);
        if (!widget)
            continue;
        shown.insert(block);
        if (m_blockColumn->indexOf(widget) != index) {
            m_blockColumn->removeWidget(widget);
            m_blockColumn->insertWidget(index, widget);
        }
        ++index;
        widget->setVisible(block != VektamorBlock::local || m_model.local);
    }
    // A block made earlier but not shown now is appended if it is missing from the column and then
    // hidden, so its widget keeps its state.
    for (const auto& [block, widget] : m_blocks) {
        if (!widget || shown.contains(block))
            continue;
        if (m_blockColumn->indexOf(widget) < 0)
            m_blockColumn->addWidget(widget);
        widget->hide();
    }
}

// Qt moves the focus on when the focused widget is hidden or disabled, and a scroll area brings the
// widget it moves to into view. A card that leaves the page (the switch between the home and the
// connected list) or a control that is off while the tunnel changes (the kill switch during its
// reconnect, the ring) must not move the page: only the keyboard's moves do.
bool VektamorDashboard::focusNextPrevChild(bool next) {
    const QWidget* from = QApplication::focusWidget();
    // QWidget's version moves the focus without the scroll area's step of scrolling to the new
    // focus widget.
    if (from && (!from->isVisible() || !from->isEnabled()))
        return QWidget::focusNextPrevChild(next);
    return QScrollArea::focusNextPrevChild(next);
}
