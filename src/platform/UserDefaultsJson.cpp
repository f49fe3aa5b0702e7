/*
 * Converts user-defaults values to and from JSON so that their kinds survive a save.
 * userDefaultsToJson maps each accepted QVariant type to a JSON value and recurses through lists
 * and maps, giving nothing when any element at any depth has a refused type or is not finite. Byte
 * arrays become a one-key object under "$data", and a map that would look like such a marker is
 * wrapped under "$map"; userDefaultsFromJson undoes both markers and turns integral numbers back
 * into qlonglong.
 */
#include "platform/UserDefaultsJson.h"

#include <QJsonArray>
#include <QStringList>
#include <cmath>
#include <limits>

namespace platform {

namespace {

const QString kDataKey = QStringLiteral("$data");
const QString kMapKey = QStringLiteral("$map");

// Only a single-key map can be mistaken for a marker: {"$data": "x"} would read back as data,
// while {"$data": "x", "a": 1} is read as a map.
bool needsMapWrapper(const QJsonObject& object) {
    return object.size() == 1 && (object.contains(kDataKey) || object.contains(kMapKey));
}

// Serves both QVariantMap and QVariantHash; one value that cannot be written refuses the whole
// map.
template <typename Map> std::optional<QJsonValue> mapToJson(const Map& map) {
    QJsonObject object;
    for (auto it = map.cbegin(); it != map.cend(); ++it) {
        auto item = userDefaultsToJson(it.value());
        if (!item)
            return std::nullopt;
        object.insert(it.key(), *item);
    }
    if (needsMapWrapper(object))
        return QJsonValue(QJsonObject{{kMapKey, object}});
    return QJsonValue(object);
}

QVariant numberFromJson(double number) {
    // Integers survive the file as integers up to 2^53, as JSON numbers are doubles.
    constexpr double kExactLimit = 9007199254740992.0;
    // 3.0 reads back as qlonglong 3 and 2.5 as double; 1e17 is integral but above 2^53, so it
    // stays a double.
    if (std::trunc(number) == number && std::fabs(number) <= kExactLimit)
        return QVariant(static_cast<qlonglong>(number));
    return QVariant(number);
}

QVariantMap objectFromJson(const QJsonObject& object) {
    QVariantMap map;
    for (auto it = object.constBegin(); it != object.constEnd(); ++it)
        map.insert(it.key(), userDefaultsFromJson(it.value()));
    return map;
}

} // namespace

std::optional<QJsonValue> userDefaultsToJson(const QVariant& value) {
    switch (value.typeId()) {
    case QMetaType::Bool:
        return QJsonValue(value.toBool());
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::Long:
    case QMetaType::LongLong:
    case QMetaType::Short:
    case QMetaType::UShort:
        return QJsonValue(value.toLongLong());
    case QMetaType::ULong:
    case QMetaType::ULongLong: {
        const qulonglong number = value.toULongLong();
        // Above the qint64 maximum the number is written as a double and can lose its lowest
        // digits; it reads back as a double.
        if (number > static_cast<qulonglong>(std::numeric_limits<qint64>::max()))
            return QJsonValue(static_cast<double>(number));
        return QJsonValue(static_cast<qint64>(number));
    }
    case QMetaType::Float:
    case QMetaType::Double: {
        const double number = value.toDouble();
        // Infinity and NaN have no JSON form, so the value, and any list or map holding it, is
        // refused.
        if (!std::isfinite(number))
            return std::nullopt;
        return QJsonValue(number);
    }
    case QMetaType::QString:
        return QJsonValue(value.toString());
    // Base64 is plain ASCII, so the Latin-1 conversion keeps every character.
    case QMetaType::QByteArray:
        return QJsonValue(QJsonObject{
            {kDataKey, QString::fromLatin1(value.toByteArray().toBase64())},
        });
    // Written as an array of strings, so it reads back as a QVariantList of strings rather than a
    // QStringList.
    case QMetaType::QStringList: {
        QJsonArray array;
        for (const QString& text : value.toStringList())
            array.append(text);
        return QJsonValue(array);
    }
    case QMetaType::QVariantList: {
        QJsonArray array;
        for (const QVariant& item : value.toList()) {
            auto json = userDefaultsToJson(item);
            if (!json)
                return std::nullopt;
            array.append(*json);
        }
        return QJsonValue(array);
    }
    case QMetaType::QVariantMap:
        return mapToJson(value.toMap());
    // A hash is written like a map and reads back as a QVariantMap.
    case QMetaType::QVariantHash:
        return mapToJson(value.toHash());
    // Any other type has no JSON form and the caller gets nothing.
    default:
        return std::nullopt;
    }
}

QVariant userDefaultsFromJson(const QJsonValue& value) {
    switch (value.type()) {
    case QJsonValue::Bool:
        return QVariant(value.toBool());
    case QJsonValue::Double: {
        // Qt keeps integers that fit in 64 bits exactly; others arrive as doubles.
        const QVariant exact = value.toVariant();
        if (exact.typeId() == QMetaType::LongLong)
            return exact;
        return numberFromJson(value.toDouble());
    }
    case QJsonValue::String:
        return QVariant(value.toString());
    case QJsonValue::Array: {
        QVariantList list;
        for (const QJsonValue& item : value.toArray())
            list.append(userDefaultsFromJson(item));
        return QVariant(list);
    }
    case QJsonValue::Object: {
        const QJsonObject object = value.toObject();
        // A one-key object whose "$data" is a string is data; base64 that fails to decode reads as
        // an invalid QVariant, like a missing key.
        if (object.size() == 1 && object.value(kDataKey).isString()) {
            const QByteArray base64 = object.value(kDataKey).toString().toLatin1();
            auto decoded = QByteArray::fromBase64Encoding(base64, QByteArray::AbortOnBase64DecodingErrors);
            return decoded ? QVariant(*decoded) : QVariant();
        }
        // {"$map": {...}} unwraps to its inner object; a lone "$map" holding a non-object stays an
        // ordinary map.
        if (object.size() == 1 && object.value(kMapKey).isObject())
            return QVariant(objectFromJson(object.value(kMapKey).toObject()));
        return QVariant(objectFromJson(object));
    }
    // JSON null reads as an invalid QVariant; inside a list it remains an invalid element.
    case QJsonValue::Null:
    case QJsonValue::Undefined:
        break;
    }
    return QVariant();
}

} // namespace platform
