/*
 * Builds the footer's version line and site link and the maintenance banner's texts from the app
 * version, the panel's server info and the language. Each function is a pure computation that
 * returns a fresh value.
 */
#include "ui/account/FooterViewModel.h"

#include "config/Links.h"
#include "config/Translate.h"
#include "platform/Strings.h"

namespace {

// The fallback banner text depends on the kind: only "infra" gets the outage text, and any other
// kind, or none, gets the brief-interruption text.
QString kindText(const std::optional<QString>& kind) {
    if (kind == QStringLiteral("infra"))
        return translate(QStringLiteral(
            "Your connection may stop or become slow. This is a Vektamor problem, not yours."));
    return translate(
        QStringLiteral("Your connection may stop for a few minutes. This is normal. You did nothing wrong."));
}

} // namespace

QString footerVersionLine(const QString& appVersion, const std::optional<QString>& panelVersion) {
    // The panel's part is appended untranslated after a middle dot, and only when the panel
    // version is known.
    QString line = platform::formatLocalized(translate(QStringLiteral("Client v%@")), {appVersion});
    if (panelVersion)
        line += QStringLiteral(" · Panel ") + *panelVersion;
    return line;
}

FooterLink footerLink() {
    return {Theme::siteURL(), Theme::siteURL().host()};
}

// Without server info, or in Estonian, the kind decides the text. In English the English message
// is preferred, then the general one, and a choice that trims to nothing falls back to the kind
// text.
QString maintenanceBannerMessage(const std::optional<VektamorServerInfo>& info, bool estonian) {
    if (!info)
        return kindText(std::nullopt);
    if (!estonian) {
        // A blank English text does not fall back to the other one: the kind decides.
        const std::optional<QString>& chosen =
            info->maintenanceMessageEn ? info->maintenanceMessageEn : info->maintenanceMessage;
        if (chosen) {
            const QString trimmed = chosen->trimmed();
            if (!trimmed.isEmpty())
                return trimmed;
        }
    }
    return kindText(info->maintenanceKind);
}

MaintenanceBannerModel maintenanceBannerModel(const std::optional<VektamorServerInfo>& info, bool estonian) {
    MaintenanceBannerModel model;
    model.title = translate(QStringLiteral("Maintenance"));
    model.message = maintenanceBannerMessage(info, estonian);
    model.advice = translate(QStringLiteral("Do nothing. Don't quit the app. Don't click Connect again. Just "
                                            "wait — it will work again by itself."));
    model.team = translate(QStringLiteral("Our team is working on this now."));
    return model;
}
