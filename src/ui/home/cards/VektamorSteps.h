#pragma once

#include "ui/home/HomeWidgets.h"
#include "ui/home/cards/StepsViewModel.h"

#include <QPointer>

class QVCard;

// The compact strip of the four connection stages with their pills.
class VektamorStepsStrip : public StoreView {
    Q_OBJECT
public:
    explicit VektamorStepsStrip(VektamorStore* store, QWidget* parent = nullptr);
    const std::array<StripCell, 4>& cells() const { return m_cells; }

protected:
    void apply(const StoreSnapshot& snapshot) override;
    void paintEvent(QPaintEvent* event) override;

private:
    std::array<StripCell, 4> m_cells;
};

// The strip's rounded gradient background, shared with the readout strip.
void paintStripBackground(QPainter& p, const QRectF& rect);
void paintStripDivider(QPainter& p, const QRectF& rect);
void paintStepPill(QPainter& p, const QPointF& centre, VektamorStepState state);

// The card that says in words what each stage does.
class VektamorTimelineContent : public StoreView {
    Q_OBJECT
public:
    explicit VektamorTimelineContent(VektamorStore* store, QWidget* parent = nullptr);
    const TimelineModel& model() const { return m_model; }
    QSize sizeHint() const override;

protected:
    void apply(const StoreSnapshot& snapshot) override;
    void paintEvent(QPaintEvent* event) override;

private:
    TimelineModel m_model;
};

// The timeline in its card.
QVCard* makeTimelineCard(VektamorStore* store, QWidget* parent = nullptr);

// The steps block: the strip, and the timeline under it while connecting.
class VektamorStepsBlock : public QWidget {
    Q_OBJECT
public:
    explicit VektamorStepsBlock(VektamorStore* store, QWidget* parent = nullptr);
    QWidget* timeline() const { return m_timeline; }

private:
    void refresh();
    QPointer<VektamorStore> m_store;
    QWidget* m_timeline;
};
