/*
 * Builds the home screen's card models for devices, kill switch and local sites from a store
 * snapshot. Each model is a plain struct of texts, colours and enabled flags, worked out in one
 * pass from the snapshot's connection and session state without changing the snapshot. deviceRow
 * supplies the rows of devicesModel, and countryPick decides what a choice in the local sites
 * picker leads to.
 */
#include "ui/home/CardModels.h"

#include "config/Formatters.h"
#include "config/Theme.h"
#include "config/Translate.h"
#include "platform/Strings.h"
#include "ui/common/Palette.h"

// The name falls back from hostname to device type to a translated "Device", skipping empty
// strings. The detail joins whichever of device type and last-active date are present with a
// middle dot, and is empty when neither is.
DeviceRow deviceRow(const VektamorDeviceSession& session) {
    DeviceRow row;
    if (session.hostname && !session.hostname->isEmpty())
        row.name = *session.hostname;
    else if (session.deviceType && !session.deviceType->isEmpty())
        row.name = *session.deviceType;
    else
        row.name = translate(QStringLiteral("Device"));
    QStringList parts;
    if (session.deviceType)
        parts.append(*session.deviceType);
    if (const std::optional<QString> date = panelDateText(session.lastActiveAt))
        parts.append(*date);
    row.detail = parts.join(QStringLiteral(" · "));
    return row;
}

DevicesModel devicesModel(const StoreSnapshot& s, bool showAll, const QString& hostName) {
    DevicesModel m;
    // A member gets one row for this computer, named hostName or "Computer", and the session's
    // device list is not read.
    if (!s.session.isAdmin) {
        m.count = translate(QStringLiteral("This device only"));
        m.countColor = Palette::slateLight();
        m.rows.append({hostName.isEmpty() ? translate(QStringLiteral("Computer")) : hostName,
                       translate(QStringLiteral("This device"))});
        m.note = translate(QStringLiteral(
            "A member sees only its own device. The account admin sees and manages the others."));
        return m;
    }
    m.count = QString::number(s.session.devices.size());
    m.countColor = Palette::green();
    // An empty list shows a message in place of rows, the loading one while devicesLoading is set.
    if (s.session.devices.isEmpty()) {
        m.message = translate(s.session.devicesLoading ? QStringLiteral("Loading devices…")
                                                       : QStringLiteral("No other devices are signed in."));
        return m;
    }
    // Collapsed, the card lists at most three devices. With five devices and showAll false, rows 0
    // to 2 are shown and the button reads "Show all 5 devices". With three or fewer, all are shown
    // and no button is offered.
    const qsizetype shown = (showAll || s.session.devices.size() <= 3) ? s.session.devices.size() : 3;
    for (qsizetype i = 0; i < shown; ++i)
        m.rows.append(deviceRow(s.session.devices.at(i)));
    if (s.session.devices.size() >= 4 && !showAll)
        m.showAll = platform::formatLocalized(translate(QStringLiteral("Show all %d devices")),
                                              {QString::number(s.session.devices.size())});
    return m;
}

KillSwitchModel killSwitchModel(const StoreSnapshot& s) {
    KillSwitchModel m;
    m.on = s.connection.killSwitch;
    m.filledIcon = s.connection.killSwitch;
    m.icon = s.connection.killSwitch ? Palette::rose() : Palette::slate();
    m.iconTile = s.connection.killSwitch ? QColor(58, 20, 32) : Palette::navy();
    m.cardFill = s.connection.killSwitch ? QColor(26, 13, 20) : Palette::ink();
    m.outline = s.connection.killSwitch ? QColor(90, 35, 48) : Theme::stroke();
    m.title = translate(QStringLiteral("Kill switch"));
    m.subtitle = translate(QStringLiteral("Blocks the internet if the VPN drops"));
    // The note appears only while the tunnel is active.
    if (s.connection.status == TunnelStatus::active)
        m.note = translate(QStringLiteral("Changing it reconnects the VPN."));
    m.enabled = !s.connection.connecting && !s.connection.stopping;
    return m;
}

LocalSitesModel localSitesModel(const StoreSnapshot& s) {
    LocalSitesModel m;
    // Local sites counts as on only when the orderless settings exist and their enabled value is
    // true; an absent value reads as off.
    m.on = s.session.orderless && s.session.orderless->enabled.value_or(false);
    if (s.session.orderless)
        m.countries = s.session.orderless->availableCountries();
    const bool any = !m.countries.isEmpty();
    // The switch needs at least one country and no orderless request in progress. The picker is
    // shown only when there are countries, and its enabled state depends on the busy flag alone.
    m.switchEnabled = !s.session.orderlessBusy && any;
    m.title = translate(QStringLiteral("Local sites"));
    m.subtitle =
        translate(any ? QStringLiteral("Route banks and local sites through a home-country connection.")
                      : QStringLiteral("No destination country is available yet. Local sites stays off "
                                       "until the panel publishes a country."));
    m.picker = any;
    m.pickerEnabled = !s.session.orderlessBusy;
    m.pickerLabel = translate(QStringLiteral("Country"));
    // selected becomes the index of the remembered country code in the list, and stays -1 when
    // that code is not listed.
    for (qsizetype i = 0; i < m.countries.size(); ++i)
        if (m.countries.at(i).code == s.session.orderlessCountry) {
            m.selected = int(i);
            break;
        }
    m.error = s.session.orderlessError;
    return m;
}

// A pick asks for a request only while local sites is on; otherwise it carries just the code.
CountryPick countryPick(const StoreSnapshot& s, const QString& code) {
    return {s.session.orderless && s.session.orderless->enabled.value_or(false), code};
}
