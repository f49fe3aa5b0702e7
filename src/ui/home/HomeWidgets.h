#pragma once

#include "ui/common/PlainLabel.h"
#include "ui/home/HomeSnapshot.h"
#include "ui/home/HomeSymbols.h"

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
    virtual void apply(const HomeSnapshot& snapshot) = 0;

private:
    QPointer<VektamorStore> m_store;
};

// A painted symbol in a square, optionally on a rounded tile.
class SymbolView : public QWidget {
    Q_OBJECT
public:
    SymbolView(HomeSymbol symbol, qreal symbolSize, int side, QWidget* parent = nullptr);
    void setSymbol(HomeSymbol symbol, const QColor& color);
    void setTile(const QColor& fill, qreal radius);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    HomeSymbol m_symbol;
    qreal m_symbolSize;
    QColor m_color;
    QColor m_tile;
    qreal m_radius = 0;
};

// An on/off switch painted in its tint; clicks and the space key flip it through `toggled`,
// the owner sets the shown value.
class HomeSwitch : public QWidget {
    Q_OBJECT
public:
    explicit HomeSwitch(const QColor& tint, QWidget* parent = nullptr);
    void setOn(bool on);
    bool isOn() const { return m_on; }

signals:
    void toggled(bool wanted);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    QColor m_tint;
    bool m_on = false;
};
