/*
 * Keeps the application's identifier in one function-local static that starts at the default and
 * that tests overwrite and then restore.
 */
#include "tunnel/BundleIdentifier.h"

namespace {

const QString kDefaultIdentifier = QStringLiteral("com.vektamor.client");

std::optional<QString>& currentIdentifier() {
    // Built on first use; once set to nothing, it stays absent until reset.
    static std::optional<QString> identifier = kDefaultIdentifier;
    return identifier;
}

} // namespace

std::optional<QString> mainBundleIdentifier() {
    return currentIdentifier();
}

void setMainBundleIdentifierForTesting(std::optional<QString> identifier) {
    currentIdentifier() = std::move(identifier);
}

void resetMainBundleIdentifierForTesting() {
    currentIdentifier() = kDefaultIdentifier;
}
