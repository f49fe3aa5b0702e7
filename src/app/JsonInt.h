#pragma once

#include <QJsonValue>
#include <optional>

// A JSON number that is a whole number within int's range; any other value (text, fraction,
// out of range, not finite) gives nothing, so a damaged saved record is dropped, not clamped.
std::optional<int> readJsonInt(const QJsonValue& value);

// A stored counter: a whole number, where one beyond int's range reads as the nearest end of it,
// so a counter that grew past its ceiling stays there instead of costing the whole saved record.
// Anything that is not a whole number gives nothing.
std::optional<int> readJsonCount(const QJsonValue& value);

// `count` plus one, staying at int's largest value instead of wrapping.
int incrementedCount(int count);
