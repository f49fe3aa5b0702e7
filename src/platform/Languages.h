#pragma once

#include <QString>
#include <QStringList>
#include <optional>

namespace platform {

// The user's preferred languages, most preferred first, as language codes with an optional
// region ("et-EE", "en-US", "et"): the entries of LANGUAGE (colon-separated), then the locale of
// LC_ALL, else LC_MESSAGES, else LANG. "C" and "POSIX" name no language; duplicates are dropped.
// Empty when nothing names a language.
QStringList preferredLanguages();

struct LanguageEnvironment {
    QString language; // LANGUAGE
    QString lcAll;
    QString lcMessages;
    QString lang;
};
QStringList preferredLanguages(const LanguageEnvironment& environment);

// "et_EE.UTF-8@euro" -> "et-EE"; nothing for C, POSIX and text that is no locale name.
std::optional<QString> languageCodeFromLocale(const QString& locale);

// Tests fix the answer; nothing restores the environment's.
void setPreferredLanguagesForTesting(std::optional<QStringList> languages);

} // namespace platform
