/*
 * Builds the local-sites card from the session's orderless data and decides whether a country pick
 * sends a request.
 */
#include "ui/home/cards/LocalSitesViewModel.h"

#include "config/Translate.h"

LocalSitesModel localSitesModel(const StoreSnapshot& s) {
    LocalSitesModel m;
    // On only when orderless data exists and its enabled flag is set; an absent flag counts as
    // off.
    m.on = s.session.orderless && s.session.orderless->enabled.value_or(false);
    if (s.session.orderless)
        m.countries = s.session.orderless->availableCountries();
    const bool any = !m.countries.isEmpty();
    // The switch needs at least one listed country and no orderless request in flight; the picker
    // needs only the latter.
    m.switchEnabled = !s.session.orderlessBusy && any;
    m.title = translate(QStringLiteral("Local sites"));
    m.subtitle =
        translate(any ? QStringLiteral("Route banks and local sites through a home-country connection.")
                      : QStringLiteral("No destination country is available yet. Local sites stays off "
                                       "until the panel publishes a country."));
    m.picker = any;
    m.pickerEnabled = !s.session.orderlessBusy;
    m.pickerLabel = translate(QStringLiteral("Country"));
    // Selected is the first country whose code matches the stored choice, and stays -1 when none
    // matches.
    for (qsizetype i = 0; i < m.countries.size(); ++i)
        if (m.countries.at(i).code == s.session.orderlessCountry) {
            m.selected = int(i);
            break;
        }
    m.error = s.session.orderlessError;
    return m;
}

CountryPick countryPick(const StoreSnapshot& s, const QString& code) {
    // The pick requests only under the same condition that makes the switch show on.
    return {s.session.orderless && s.session.orderless->enabled.value_or(false), code};
}
