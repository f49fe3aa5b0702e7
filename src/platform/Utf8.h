#pragma once

#include <QByteArray>
#include <QString>
#include <optional>

namespace platform {

// The bytes as UTF-8 text; nothing when any sequence is invalid, so bytes from a store, a file
// or another process are never silently turned into replacement characters.
std::optional<QString> strictUtf8(const QByteArray& bytes);

} // namespace platform
