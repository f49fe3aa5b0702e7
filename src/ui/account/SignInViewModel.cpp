/*
 * Builds the sign-in screen's texts and states from the session and connection snapshots, and
 * trims the typed user name before it is sent. The model's flags follow the snapshots directly:
 * maintenance shows the banner, busy shows the spinner and disables the button.
 */
#include "ui/account/SignInViewModel.h"

#include "config/Translate.h"
#include "platform/Strings.h"

namespace {

// Tabs and every Unicode space separator, the no-break space among them, are trimmed; line breaks
// are not space separators, so they stay.
bool trimmedAway(QChar c) {
    return c == QLatin1Char('\t') || c.category() == QChar::Separator_Space;
}

} // namespace

// Two indices walk inward from both ends; input made only of spaces leaves begin equal to end and
// yields an empty string.
QString signInUsername(const QString& typed) {
    qsizetype begin = 0;
    qsizetype end = typed.size();
    while (begin < end && trimmedAway(typed.at(begin)))
        ++begin;
    while (end > begin && trimmedAway(typed.at(end - 1)))
        --end;
    return typed.mid(begin, end - begin);
}

SignInModel signInModel(const SessionSnapshot& s, const ConnectionSnapshot& connection,
                        const SignInEntry& typed) {
    SignInModel model;
    model.title = translate(QStringLiteral("Sign in to continue"));
    // The version text is built only when the version is known; otherwise it stays empty and
    // hidden.
    model.showPanelVersion = s.panelVersion.has_value();
    if (s.panelVersion)
        model.panelVersionText =
            platform::formatLocalized(translate(QStringLiteral("Panel server v%@.")), {*s.panelVersion});
    model.usernamePlaceholder = translate(QStringLiteral("Username"));
    model.passwordPlaceholder = translate(QStringLiteral("Password"));
    model.rememberMeText = translate(QStringLiteral("Remember me"));
    model.rememberMe = s.rememberMe;
    model.showBanner = s.maintenance;
    model.showSpinner = connection.busy;
    // While busy, the label changes and the button is disabled whatever has been typed.
    model.buttonText = translate(connection.busy ? QStringLiteral("Signing in…") : QStringLiteral("Sign in"));
    // The emptiness tests look at the texts exactly as typed.
    model.buttonEnabled = !connection.busy && !typed.username.isEmpty() && !typed.password.isEmpty();
    model.consentTitle = translate(QStringLiteral("VPN connection"));
    model.consentText = translate(QStringLiteral(
        "Vektamor creates a VPN connection on this computer so your internet traffic is encrypted and sent "
        "through Vektamor servers. Vektamor does not record the websites you visit or the content of your "
        "traffic. To sign in and keep your plan up to date, the app sends your username, password, app "
        "version, operating system version, computer name and an app-generated device ID to the Vektamor "
        "server."));
    model.allowText =
        translate(QStringLiteral("After you sign in, Vektamor adds its VPN configuration to this computer."));
    model.privacyText = translate(QStringLiteral("Privacy Policy"));
    model.termsText = translate(QStringLiteral("Terms of Use"));
    return model;
}
