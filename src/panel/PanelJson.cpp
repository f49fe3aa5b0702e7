#include "panel/PanelJson.h"

#include <QMetaType>
#include <QVariant>
#include <cmath>

namespace paneljson {

bool decodeValue(const QJsonValue& value, QString& out) {
    if (!value.isString())
        return false;
    out = value.toString();
    return true;
}

bool decodeValue(const QJsonValue& value, bool& out) {
    if (!value.isBool())
        return false;
    out = value.toBool();
    return true;
}

bool decodeValue(const QJsonValue& value, qint64& out) {
    if (!value.isDouble())
        return false;
    // The parser keeps whole numbers that fit as 64-bit integers; a number written with a zero
    // fraction ("12.0") arrives as a double and is accepted when it is whole and in range.
    const QVariant variant = value.toVariant();
    if (variant.typeId() == QMetaType::LongLong) {
        out = variant.toLongLong();
        return true;
    }
    const double number = value.toDouble();
    if (!std::isfinite(number) || std::trunc(number) != number)
        return false;
    if (number < -9223372036854775808.0 || number >= 9223372036854775808.0)
        return false;
    out = static_cast<qint64>(number);
    return true;
}

bool decodeValue(const QJsonValue& value, double& out) {
    if (!value.isDouble())
        return false;
    out = value.toDouble();
    return true;
}

} // namespace paneljson
