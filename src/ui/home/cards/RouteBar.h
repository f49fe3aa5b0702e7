#pragma once

#include "ui/common/QVCard.h"
#include "ui/home/cards/RouteViewModel.h"

#include <QAbstractButton>
#include <QPointer>

class PlainLabel;
class VektamorStore;
class VkSpinner;
class VkTextButton;

// One measured node of the route bar: its name over its latency.
class RouteChipView : public QWidget {
    Q_OBJECT
public:
    explicit RouteChipView(QWidget* parent = nullptr);
    void setChip(const RouteChip& chip);
    const RouteChip& chip() const { return m_chip; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    RouteChip m_chip;
};

// The capsule button that measures the routes again.
class OptimizeButton : public QAbstractButton {
    Q_OBJECT
public:
    explicit OptimizeButton(QWidget* parent = nullptr);
    void setProbing(bool probing, const QString& label);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    bool m_probing = false;
    VkSpinner* m_spinner;
};

// The dashboard's route bar: which server the next connect uses, the four fastest, Optimize and
// "See all".
class RouteBar : public QVCard {
    Q_OBJECT
public:
    explicit RouteBar(VektamorStore& store, QWidget* parent = nullptr);
    void refresh();

private:
    QPointer<VektamorStore> m_store;
    PlainLabel* m_title;
    PlainLabel* m_subtitle;
    OptimizeButton* m_optimize;
    QWidget* m_chipRow;
    std::vector<RouteChipView*> m_chips;
    PlainLabel* m_status;
    VkTextButton* m_seeAll;
};
