#pragma once

#include "ui/home/DashboardViewModel.h"
#include "ui/home/VektamorConnectRing.h"

#include <QPointer>
#include <QScrollArea>
#include <functional>
#include <map>

class QAbstractButton;
class QVBoxLayout;
class VektamorStore;
class QVCard;
class PlainLabel;

// Makes the widget of one dashboard block over the store.
using BlockFactory = std::function<QWidget*(VektamorStore*)>;
using BlockFactories = std::map<VektamorBlock, BlockFactory>;

// The signed-in home screen: header, banner, pinned notice, the ring, the user-ordered blocks,
// "Edit layout" and the footer, in one scroll view. Each block's widget is made once, the first
// time the block is shown, then only moved, shown or hidden, so cards keep their state.
class VektamorDashboard : public QScrollArea {
    Q_OBJECT
public:
    explicit VektamorDashboard(VektamorStore* store, BlockFactories factories = {},
                               QWidget* parent = nullptr);

    // Plugs in or replaces a block's widget maker; a block already made keeps its widget.
    void setBlockFactory(VektamorBlock block, BlockFactory factory);
    // The parts around the blocks that other screens own; each is optional.
    void setHeader(QWidget* header);
    void setMaintenanceBanner(QWidget* banner);
    void setFooter(QWidget* footer);

    VektamorConnectRing* ring() const { return m_ring; }
    const DashboardViewModel& model() const { return m_model; }
    // The block's widget when it has been made.
    QWidget* blockWidget(VektamorBlock block) const;
    // Blocks in the order they are shown, the hidden ones left out.
    QList<VektamorBlock> shownBlocks() const;

    void refresh();

protected:
    bool focusNextPrevChild(bool next) override;

private:
    QWidget* ensureBlock(VektamorBlock block);
    void setSlot(QPointer<QWidget>& slot, QWidget* widget, int index);

    QPointer<VektamorStore> m_store;
    BlockFactories m_factories;
    std::map<VektamorBlock, QPointer<QWidget>> m_blocks;
    DashboardViewModel m_model;
    QVBoxLayout* m_column;
    QVBoxLayout* m_blockColumn;
    QPointer<QWidget> m_header;
    QPointer<QWidget> m_banner;
    QPointer<QWidget> m_footer;
    QVCard* m_notice;
    PlainLabel* m_noticeSubject;
    PlainLabel* m_noticeBody;
    VektamorConnectRing* m_ring;
    QAbstractButton* m_editLayout;
};
