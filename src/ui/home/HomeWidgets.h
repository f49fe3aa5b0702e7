#pragma once

#include "app/StoreSnapshots.h"
#include "ui/common/PlainLabel.h"
#include "ui/common/Symbols.h"

#include <QColor>
#include <QPointer>
#include <QWidget>

class VektamorStore;

// A card over the store: recomputes its view model when the store has changed (the store merges
// its changes into one signal per event-loop turn).
class StoreView : public QWidget {
    Q_OBJECT
public:
    explicit StoreView(VektamorStore* store, QWidget* parent = nullptr);
    VektamorStore* store() const;

public slots:
    void refresh();

protected:
    virtual void apply(const StoreSnapshot& snapshot) = 0;

private:
    QPointer<VektamorStore> m_store;
};
