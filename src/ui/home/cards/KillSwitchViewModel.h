/*
 * Holds everything the kill-switch card shows; killSwitchModel fills it from a store snapshot in
 * one pass, with colours ready to paint.
 */
#pragma once

#include "app/StoreSnapshots.h"

#include <QColor>
#include <QString>
#include <optional>

struct KillSwitchModel {
    bool on = false;
    bool filledIcon = false;
    QColor icon;
    QColor iconTile;
    QColor cardFill;
    QColor outline;
    QString title;
    QString subtitle;
    std::optional<QString> note;
    bool enabled = true;
};
KillSwitchModel killSwitchModel(const StoreSnapshot& s);
