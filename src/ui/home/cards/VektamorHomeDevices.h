#pragma once

#include "app/TaskHandle.h"
#include "ui/home/HomeWidgets.h"
#include "ui/home/cards/DevicesViewModel.h"

class QVBoxLayout;
class QPushButton;

// The devices block: the account's signed-in devices for its admin, this device alone for a
// member. While shown it loads the list for an admin, again whenever admin rights change.
class VektamorHomeDevicesContent : public StoreView {
    Q_OBJECT
public:
    explicit VektamorHomeDevicesContent(VektamorStore* store, QWidget* parent = nullptr);
    const DevicesModel& model() const { return m_model; }
    QPushButton* showAllButton() const { return m_showAllButton; }

protected:
    void apply(const StoreSnapshot& snapshot) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void startLoad();

    DevicesModel m_model;
    bool m_showAll = false;
    std::optional<bool> m_loadedForAdmin; // the admin value the running load belongs to
    TaskPointer m_load;
    PlainLabel* m_title;
    PlainLabel* m_count;
    QVBoxLayout* m_rows;
    QList<QWidget*> m_rowWidgets;
    PlainLabel* m_message;
    PlainLabel* m_note;
    QPushButton* m_showAllButton;
};

class QVCard;
QVCard* makeHomeDevicesCard(VektamorStore* store, QWidget* parent = nullptr);
