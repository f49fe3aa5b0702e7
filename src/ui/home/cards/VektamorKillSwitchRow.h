#pragma once

#include "ui/home/HomeWidgets.h"
#include "ui/home/cards/KillSwitchViewModel.h"

// The kill switch block: the switch with its icon, title, explanation and, while the tunnel is
// active, the note that a change reconnects. It draws its own card.
class VkSwitch;
class VektamorKillSwitchRow : public StoreView {
    Q_OBJECT
public:
    explicit VektamorKillSwitchRow(VektamorStore* store, QWidget* parent = nullptr);
    const KillSwitchModel& model() const { return m_model; }
    VkSwitch* toggle() const { return m_switch; }

protected:
    void apply(const StoreSnapshot& snapshot) override;
    void paintEvent(QPaintEvent* event) override;

private:
    KillSwitchModel m_model;
    SymbolView* m_icon;
    PlainLabel* m_title = nullptr;
    PlainLabel* m_subtitle = nullptr;
    PlainLabel* m_note;
    VkSwitch* m_switch;
};
