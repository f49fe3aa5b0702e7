/*
 * Maps the language enum to and from its two-letter raw text, and applies the rule of a stored
 * choice first, then the system preference.
 */
#include "config/Language.h"

#include <QHashFunctions>

QString rawValue(VektamorLanguage language) {
    switch (language) {
    case VektamorLanguage::en:
        return QStringLiteral("en");
    case VektamorLanguage::et:
        return QStringLiteral("et");
    }
    // Reached only for a value outside the enum's two cases, which then reads as English.
    return QStringLiteral("en");
}

std::optional<VektamorLanguage> vektamorLanguageFromRawValue(QStringView raw) {
    for (const VektamorLanguage language : allVektamorLanguages) {
        if (raw == rawValue(language))
            return language;
    }
    return std::nullopt;
}

size_t qHash(VektamorLanguage language, size_t seed) noexcept {
    // Hashing the raw text ties the hash to the same identity that the raw value gives.
    return ::qHash(rawValue(language), seed);
}

bool estonianChosen(const QVariant& stored, const std::function<QStringList()>& preferredLanguages) {
    // Only a stored text can decide; a value of another type counts as no choice.
    if (stored.typeId() == QMetaType::QString) {
        if (const auto language = vektamorLanguageFromRawValue(stored.toString()))
            return *language == VektamorLanguage::et;
    }
    const QStringList languages = preferredLanguages ? preferredLanguages() : QStringList{};
    // Example: a first preferred language of "et-EE" chooses Estonian; an empty list, or "en-US"
    // first, does not.
    return !languages.isEmpty() && languages.first().startsWith(QLatin1String("et"));
}
