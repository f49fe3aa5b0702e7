/*
 * Turns the locale environment variables into ordered language codes. languageCodeFromLocale cuts
 * each locale name to a language and an optional region and normalises the case, and
 * preferredLanguages() collects the results without duplicates. A test override, guarded by a
 * mutex, replaces the environment while it is set.
 */
#include "platform/Languages.h"

#include <QMutex>
#include <QMutexLocker>
#include <QtGlobal>

namespace platform {

namespace {

QMutex g_mutex;
std::optional<QStringList> g_override;

bool isAsciiLetters(const QString& text) {
    for (const QChar c : text) {
        if (!((c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z')))
            return false;
    }
    return true;
}

bool isAsciiDigits(const QString& text) {
    for (const QChar c : text) {
        if (!(c >= u'0' && c <= u'9'))
            return false;
    }
    return true;
}

void appendLocale(QStringList& languages, const QString& locale) {
    if (auto code = languageCodeFromLocale(locale); code && !languages.contains(*code))
        languages.append(*code);
}

} // namespace

// For example, " en_us.UTF-8" is trimmed and loses its codeset to become "en_us", then "en-us",
// and the result is "en-US". "es_419" gives "es-419", while "zh-Hant-TW" has three parts and
// yields nothing.
std::optional<QString> languageCodeFromLocale(const QString& locale) {
    QString name = locale.trimmed();
    // Drop the codeset and the modifier: language[_territory][.codeset][@modifier].
    if (const qsizetype at = name.indexOf(u'@'); at >= 0)
        name.truncate(at);
    if (const qsizetype dot = name.indexOf(u'.'); dot >= 0)
        name.truncate(dot);
    if (name.isEmpty() || name == u"C" || name == u"POSIX")
        return std::nullopt;
    name.replace(u'_', u'-');
    const QStringList parts = name.split(u'-');
    if (parts.size() > 2)
        return std::nullopt;
    const QString language = parts[0];
    if (language.size() < 2 || language.size() > 3 || !isAsciiLetters(language))
        return std::nullopt;
    if (parts.size() == 1)
        return language.toLower();
    const QString region = parts[1];
    const bool letters = region.size() == 2 && isAsciiLetters(region);
    const bool digits = region.size() == 3 && isAsciiDigits(region);
    if (!letters && !digits)
        return std::nullopt;
    return language.toLower() + u'-' + region.toUpper();
}

QStringList preferredLanguages(const LanguageEnvironment& environment) {
    QStringList languages;
    // Every LANGUAGE entry counts and comes first, and empty entries from "::" are skipped. With
    // LANGUAGE "et:en" and LANG "et_EE.UTF-8" the result is et, en, et-EE.
    for (const QString& entry : environment.language.split(u':', Qt::SkipEmptyParts))
        appendLocale(languages, entry);
    // Only the first non-empty variable of LC_ALL, LC_MESSAGES and LANG is read, even when its
    // locale names no language.
    if (!environment.lcAll.isEmpty())
        appendLocale(languages, environment.lcAll);
    else if (!environment.lcMessages.isEmpty())
        appendLocale(languages, environment.lcMessages);
    else
        appendLocale(languages, environment.lang);
    return languages;
}

QStringList preferredLanguages() {
    {
        QMutexLocker lock(&g_mutex);
        // The lock is released before the environment is read; only the override is shared between
        // threads.
        if (g_override)
            return *g_override;
    }
    return preferredLanguages(LanguageEnvironment{
        qEnvironmentVariable("LANGUAGE"),
        qEnvironmentVariable("LC_ALL"),
        qEnvironmentVariable("LC_MESSAGES"),
        qEnvironmentVariable("LANG"),
    });
}

void setPreferredLanguagesForTesting(std::optional<QStringList> languages) {
    QMutexLocker lock(&g_mutex);
    g_override = std::move(languages);
}

} // namespace platform
