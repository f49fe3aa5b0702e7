#pragma once

#include <QString>
#include <QStringList>
#include <QStringView>
#include <QVariant>

#include <array>
#include <cstddef>
#include <functional>
#include <optional>

// The user-interface language as a value; the raw value is its identity.
enum class VektamorLanguage { en, et };

// The user-defaults key under which the chosen language's raw value is kept.
inline constexpr char kVektamorLanguageKey[] = "VektamorLanguage";

inline constexpr std::array<VektamorLanguage, 2> allVektamorLanguages{VektamorLanguage::en,
                                                                      VektamorLanguage::et};

QString rawValue(VektamorLanguage language);
// "en" or "et" exactly; anything else (other case included) gives nothing.
std::optional<VektamorLanguage> vektamorLanguageFromRawValue(QStringView raw);

size_t qHash(VektamorLanguage language, size_t seed = 0) noexcept;

template <> struct std::hash<VektamorLanguage> {
    size_t operator()(VektamorLanguage language) const noexcept { return qHash(language); }
};

// The language rule: a stored "en" or "et" decides; otherwise Estonian when the first preferred
// language begins with "et". The languages are asked for only when the stored value does not decide.
bool estonianChosen(const QVariant& stored, const std::function<QStringList()>& preferredLanguages);
