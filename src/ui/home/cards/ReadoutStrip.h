#pragma once

#include "ui/home/cards/ReadoutViewModel.h"

#include <QPointer>
#include <QWidget>

class VektamorStore;

// The dashboard's readout strip: Ping, Signal, Loss and Jitter of the running link, painted in
// one pass.
class ReadoutStrip : public QWidget {
    Q_OBJECT
public:
    explicit ReadoutStrip(VektamorStore& store, QWidget* parent = nullptr);
    void refresh();
    const ReadoutModel& model() const { return m_model; }
    QSize sizeHint() const override { return {400, 76}; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QPointer<VektamorStore> m_store;
    ReadoutModel m_model;
};

void paintReadoutStrip(QPainter& painter, const QRectF& box, const ReadoutModel& model);
