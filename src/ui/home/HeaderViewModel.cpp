#include "ui/home/HeaderViewModel.h"

#include "app/VektamorStore.h"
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

HeaderSnapshot HeaderSnapshot::of(const VektamorStore& store) {
    HeaderSnapshot snapshot;
    snapshot.signedIn = store.isSignedIn();
    snapshot.language = store.language();
    snapshot.unread = store.unread();
    snapshot.status = store.status();
    snapshot.linkSilent = store.linkSilent();
    snapshot.stopping = store.isStopping();
    snapshot.connected = store.isConnected();
    snapshot.connecting = store.isConnecting();
    snapshot.dashboardConnected = store.dashboardConnected();
    return snapshot;
}

HeaderStatus headerStatusText(const HeaderSnapshot& s) {
    const QColor amberBackground = rgb(42, 34, 8);
    if (s.stopping)
        return {translate(QStringLiteral("Disconnecting…")), Theme::amber(), amberBackground};
    if (s.connected && s.linkSilent)
        return {translate(QStringLiteral("No answer")), Theme::amber(), amberBackground};
    if (s.connected)
        return {translate(QStringLiteral("Connected")), Theme::green(), rgb(15, 42, 28)};
    if (s.connecting && s.dashboardConnected)
        return {translate(QStringLiteral("Reconnecting")), Theme::amber(), amberBackground};
    if (s.connecting && s.signedIn)
        return {translate(QStringLiteral("Connecting")), Theme::blue(), rgb(15, 29, 56)};
    return {translate(QStringLiteral("Disconnected")), Palette::slate(), rgb(22, 32, 51)};
}

QString unreadBadgeText(qint64 unread) {
    if (unread < 1)
        return {};
    return unread < 10 ? QString::number(unread) : QStringLiteral("9+");
}

HeaderModel headerModel(const HeaderSnapshot& s) {
    HeaderModel model;
    model.tagline = translate(QStringLiteral("Smarter VPN route picks"));
    model.languageCode = rawValue(s.language).toUpper();
    model.languageAccessibleName = translate(QStringLiteral("Language"));
    for (VektamorLanguage language : allVektamorLanguages) {
        // The languages are named in themselves, never translated.
        const QString name =
            language == VektamorLanguage::en ? QStringLiteral("English") : QStringLiteral("Eesti");
        model.languages.append({language, name, language == s.language});
    }
    model.showAccountButtons = s.signedIn;
    model.bellBadge = unreadBadgeText(s.unread);
    model.bellTint = s.unread < 1 ? kIconSoft : Theme::text();
    model.bellAccessibleName = translate(QStringLiteral("Notifications"));
    if (s.unread >= 1)
        model.bellAccessibleName += QStringLiteral(", ") + QString::number(s.unread);
    model.settingsAccessibleName = translate(QStringLiteral("Settings"));
    const bool active = s.status == TunnelStatus::active;
    model.diagnosticsEnabled = !active;
    if (active) {
        model.diagnosticsTint = Palette::slate();
        model.diagnosticsTint.setAlphaF(0.5f);
    } else {
        model.diagnosticsTint = kIconBlue;
    }
    model.diagnosticsAccessibleName = translate(QStringLiteral("Run network diagnostics"));
    model.status = headerStatusText(s);
    return model;
}
