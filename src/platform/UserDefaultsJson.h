#pragma once

#include <QJsonObject>
#include <QJsonValue>
#include <QVariant>
#include <optional>

namespace platform {

// The JSON form of user-defaults values. Data is written as {"$data": "<base64>"}; a map whose only
// key is "$data" or "$map" is wrapped as {"$map": {...}} so that reading it back is unambiguous.
// Numbers read back as qlonglong when integral and as double otherwise.
std::optional<QJsonValue> userDefaultsToJson(const QVariant& value);
QVariant userDefaultsFromJson(const QJsonValue& value);

} // namespace platform
