#pragma once

#include "ui/common/QVCard.h"
#include "ui/home/cards/ModeViewModel.h"

#include <QAbstractButton>
#include <QPointer>

class PlainLabel;
class VektamorStore;
class VkSpinner;
class VkSwitch;

// A choice tile of the connection mode card.
class ModeTileButton : public QAbstractButton {
    Q_OBJECT
public:
    explicit ModeTileButton(QWidget* parent = nullptr);
    void setTile(const ModeTile& tile);
    const ModeTile& tile() const { return m_tile; }
    QSize sizeHint() const override { return {120, 92}; }

protected:
    void paintEvent(QPaintEvent* event) override;
    // The store decides the selection; a click only asks for it.
    void nextCheckState() override {}

private:
    ModeTile m_tile;
};

// The mode badge: a capsule in the mode's colours.
class ModeBadge : public QWidget {
    Q_OBJECT
public:
    explicit ModeBadge(QWidget* parent = nullptr);
    void setBadge(const QString& text, const QColor& accent, const QColor& background);
    QString text() const { return m_text; }
    QColor accent() const { return m_accent; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString m_text;
    QColor m_accent;
    QColor m_background;
};

// The dashboard's connection mode card: the panel's mode, the modes to pick, the lock notice or
// the panel's message, and the Pelorin switch.
class ModeCard : public QVCard {
    Q_OBJECT
public:
    explicit ModeCard(VektamorStore& store, QWidget* parent = nullptr);
    void refresh();

private:
    QPointer<VektamorStore> m_store;
    PlainLabel* m_title;
    VkSpinner* m_spinner;
    ModeBadge* m_badge;
    QWidget* m_tileRow;
    std::vector<ModeTileButton*> m_tiles;
    QWidget* m_info;
    PlainLabel* m_infoText;
    PlainLabel* m_notice;
    VkSwitch* m_pelorin;
    PlainLabel* m_pelorinLine;
};
