#pragma once

#include <QString>

#include <optional>

// What the sign-in screen reads: the store's flags and the two typed texts.
struct SignInSnapshot {
    bool busy = false;
    bool maintenance = false;
    std::optional<QString> panelVersion;
    bool rememberMe = true;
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
SignInModel signInModel(const SignInSnapshot& snapshot);

// The user name as it is sent: spaces of any kind and tabs removed from both ends, line breaks kept.
QString signInUsername(const QString& typed);
