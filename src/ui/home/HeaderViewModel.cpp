/*
 * Builds everything the header paints from a session and a connection snapshot: the tagline, the
 * language menu, the bell's badge, tint and spoken name, whether diagnostics can run, and the
 * status pill. Every text but the language names goes through translate.
 */
#include "ui/home/HeaderViewModel.h"

#include "config/Theme.h"
#include "config/Translate.h"
#include "ui/common/Palette.h"

namespace {

QColor rgb(int r, int g, int b) {
    return QColor::fromRgb(r, g, b);
}

const QColor kIconSoft = rgb(180, 194, 224);
const QColor kIconBlue = rgb(127, 176, 255);

} // namespace

HeaderStatus headerStatusText(const SessionSnapshot& session, const ConnectionSnapshot& connection) {
    const QColor amberBackground = rgb(42, 34, 8);
    // The checks run in order and the first match wins: stopping beats every other state, and a
    // connected link that has gone silent shows "No answer" before "Connected" is reached.
    if (connection.stopping)
        return {translate(QStringLiteral("Disconnecting…")), Theme::amber(), amberBackground};
    if (connection.connected && connection.linkSilent)
        return {translate(QStringLiteral("No answer")), Theme::amber(), amberBackground};
    if (connection.connected)
        return {translate(QStringLiteral("Connected")), Theme::green(), rgb(15, 42, 28)};
    if (connection.connecting && connection.dashboardConnected)
        return {translate(QStringLiteral("Reconnecting")), Theme::amber(), amberBackground};
    // Connecting before sign-in, like every state not matched above, falls through to
    // "Disconnected".
    if (connection.connecting && session.signedIn)
        return {translate(QStringLiteral("Connecting")), Theme::blue(), rgb(15, 29, 56)};
    return {translate(QStringLiteral("Disconnected")), Palette::slate(), rgb(22, 32, 51)};
}

QString unreadBadgeText(qint64 unread) {
    if (unread < 1)
        return {};
    return unread < 10 ? QString::number(unread) : QStringLiteral("9+");
}

HeaderModel headerModel(const SessionSnapshot& session, const ConnectionSnapshot& connection) {
    HeaderModel model;
    model.tagline = translate(QStringLiteral("Smarter VPN route picks"));
    model.languageCode = rawValue(session.language).toUpper();
    model.languageAccessibleName = translate(QStringLiteral("Language"));
    for (VektamorLanguage language : allVektamorLanguages) {
        // The languages are named in themselves, never translated.
        const QString name =
            language == VektamorLanguage::en ? QStringLiteral("English") : QStringLiteral("Eesti");
        // Any language other than en is named "Eesti"; an item is checked when it is the session's
        // language.
        model.languages.append({language, name, language == session.language});
    }
    model.showAccountButtons = session.signedIn;
    model.bellBadge = unreadBadgeText(session.unread);
    model.bellTint = session.unread < 1 ? kIconSoft : Theme::text();
    model.bellAccessibleName = translate(QStringLiteral("Notifications"));
    // The spoken name carries the full count, not the badge's cap: 12 unread reads "Notifications,
    // 12".
    if (session.unread >= 1)
        model.bellAccessibleName += QStringLiteral(", ") + QString::number(session.unread);
    model.settingsAccessibleName = translate(QStringLiteral("Settings"));
    const bool active = connection.status == TunnelStatus::active;
    // Diagnostics are offered only while the tunnel is not active; while it is, the icon is slate
    // at half opacity.
    model.diagnosticsEnabled = !active;
    if (active) {
        model.diagnosticsTint = Palette::slate();
        model.diagnosticsTint.setAlphaF(0.5f);
    } else {
        model.diagnosticsTint = kIconBlue;
    }
    model.diagnosticsAccessibleName = translate(QStringLiteral("Run network diagnostics"));
    model.status = headerStatusText(session, connection);
    return model;
}
