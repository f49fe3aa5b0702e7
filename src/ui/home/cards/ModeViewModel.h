#pragma once

#include "app/StoreSnapshots.h"
#include "ui/common/Symbols.h"

#include <QColor>
#include <QString>
#include <QStringList>
#include <optional>
#include <vector>

// The panel's mode as the screens name it: "Gaming", "Resilient" or "Normal", in English.
QString modeLabel(const QString& mode);
QColor modeAccent(const QString& mode);
QColor modeBackground(const QString& mode);
QString modeSubtitle(const QString& mode); // translated

// The offered modes: the selectable ones, or the current mode alone when none are.
QStringList offeredModes(const ConnectionSnapshot& state);
bool includesNormalMode(const ConnectionSnapshot& state);
bool includesGamingMode(const ConnectionSnapshot& state);

struct ModeTile {
    Symbol symbol = Symbol::boltFill;
    QString title;
    QString subtitle;
    QColor accent;
    QColor selectedFill;
    QString sendsMode; // sent on a tap when not selected
    bool selected = false;
    bool enabled = true;
};

struct ModeCardModel {
    QString title;
    QString badge;
    QColor accent;
    QColor background;
    QString subtitle;
    bool spinner = false;
    std::vector<ModeTile> tiles;   // normal, then gaming, each when offered
    std::optional<QString> notice; // the panel's message is outside text
    bool pelorin = false;
    QString pelorinLine;
};

ModeCardModel modeCardModel(const ConnectionSnapshot& state);
