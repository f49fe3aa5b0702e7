#pragma once

#include "app/StoreSnapshots.h"

#include <QList>
#include <QString>
#include <optional>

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
