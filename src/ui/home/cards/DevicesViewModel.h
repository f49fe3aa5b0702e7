#pragma once

#include "app/StoreSnapshots.h"

#include <QColor>
#include <QList>
#include <QString>
#include <optional>

struct DeviceRow {
    QString name;
    QString detail;
};

struct DevicesModel {
    QString title;
    QString count; // the number of devices, or "This device only"
    QColor countColor;
    QList<DeviceRow> rows;
    std::optional<QString> showAll; // the button's label
    std::optional<QString> message; // loading or none signed in
    std::optional<QString> note;    // a member's note under its own row
};

DeviceRow deviceRow(const VektamorDeviceSession& session);
// `hostName` is this computer's name, for a member's own row.
DevicesModel devicesModel(const StoreSnapshot& s, bool showAll, const QString& hostName);
