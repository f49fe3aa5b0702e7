/*
 * Builds the devices card's text from a store snapshot. A non-admin session gets one fixed row for
 * this computer plus a note. An admin gets the device count and then either a loading or empty
 * message, or rows made by deviceRow, capped at three unless showAll is set, with a button label
 * when four or more exist.
 */
#include "ui/home/cards/DevicesViewModel.h"

#include "config/Formatters.h"
#include "config/Translate.h"
#include "platform/Strings.h"
#include "ui/common/Palette.h"

DeviceRow deviceRow(const VektamorDeviceSession& session) {
    DeviceRow row;
    // The name falls back from hostname to device type to a generic label; an empty string counts
    // as absent at each step.
    if (session.hostname && !session.hostname->isEmpty())
        row.name = *session.hostname;
    else if (session.deviceType && !session.deviceType->isEmpty())
        row.name = *session.deviceType;
    else
        row.name = translate(QStringLiteral("Device"));
    // The detail joins the device type and the formatted last-active date, each only when present,
    // with a middle dot between them.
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
    m.title = translate(QStringLiteral("Devices on this account"));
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
    if (s.session.devices.isEmpty()) {
        m.message = translate(s.session.devicesLoading ? QStringLiteral("Loading devices…")
                                                       : QStringLiteral("No other devices are signed in."));
        return m;
    }
    // E.g. five devices without showAll give three rows and a button reading "Show all 5 devices".
    const qsizetype shown = (showAll || s.session.devices.size() <= 3) ? s.session.devices.size() : 3;
    for (qsizetype i = 0; i < shown; ++i)
        m.rows.append(deviceRow(s.session.devices.at(i)));
    if (s.session.devices.size() >= 4 && !showAll)
        m.showAll = platform::formatLocalized(translate(QStringLiteral("Show all %d devices")),
                                              {QString::number(s.session.devices.size())});
    return m;
}
