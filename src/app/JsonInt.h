#pragma once

#include <QJsonValue>
#include <optional>

// A JSON number that is a whole number within int's range; any other value (text, fraction,
// out of range, not finite) gives nothing, so a damaged saved record is dropped, not clamped.
std::optional<int> readJsonInt(const QJsonValue& value);
