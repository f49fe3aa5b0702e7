#pragma once

#include "ui/home/HomeWidgets.h"
#include "ui/home/cards/LocalSitesViewModel.h"

class VkSwitch;
class QComboBox;
class QVCard;

// The Local sites block: the switch, the destination country and the last request's error. Every
// change is a request the store makes; the switch shows the panel's last answer.
class VektamorOrderlessContent : public StoreView {
    Q_OBJECT
public:
    explicit VektamorOrderlessContent(VektamorStore* store, QWidget* parent = nullptr);
    const LocalSitesModel& model() const { return m_model; }
    VkSwitch* toggle() const { return m_switch; }
    QComboBox* picker() const { return m_picker; }

protected:
    void apply(const StoreSnapshot& snapshot) override;

private:
    void picked(int index);

    LocalSitesModel m_model;
    VkSwitch* m_switch;
    PlainLabel* m_title = nullptr;
    PlainLabel* m_subtitle = nullptr;
    QWidget* m_pickerRow;
    PlainLabel* m_pickerLabel = nullptr;
    QComboBox* m_picker;
    PlainLabel* m_error;
    bool m_filling = false;
};

QVCard* makeOrderlessCard(VektamorStore* store, QWidget* parent = nullptr);
