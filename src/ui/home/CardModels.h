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

struct LocalSitesModel {
    bool on = false;
    bool switchEnabled = false;
    QString title;
    QString subtitle;
    bool picker = false;
    bool pickerEnabled = false;
    QString pickerLabel;
    QList<VektamorOrderlessCountry> countries;
    int selected = -1; // none when the chosen code is not listed
    std::optional<QString> error;
};
LocalSitesModel localSitesModel(const StoreSnapshot& s);

// What a country pick does: a request while on, else only the remembered code.
struct CountryPick {
    bool request = false;
    QString code;
};
CountryPick countryPick(const StoreSnapshot& s, const QString& code);
