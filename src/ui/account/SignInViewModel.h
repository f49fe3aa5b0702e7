#pragma once

#include "app/StoreSnapshots.h"

#include <QString>

#include <optional>

// The two texts as typed on the sign-in screen.
struct SignInEntry {
    QString username;
    QString password;
};

struct SignInModel {
    QString title;
    bool showPanelVersion = false;
    QString panelVersionText;
    QString usernamePlaceholder;
    QString passwordPlaceholder;
    QString rememberMeText;
    bool rememberMe = true;
    bool showBanner = false;
    bool showSpinner = false;
    QString buttonText;
    bool buttonEnabled = false;
    QString consentTitle;
    QString consentText;
    QString allowText;
    QString privacyText;
    QString termsText;
};
// Reads the session (maintenance, panel version, remember me) and the store's busy flag.
SignInModel signInModel(const SessionSnapshot& session, const ConnectionSnapshot& connection,
                        const SignInEntry& typed);

// The user name as it is sent: spaces of any kind and tabs removed from both ends, line breaks kept.
QString signInUsername(const QString& typed);
