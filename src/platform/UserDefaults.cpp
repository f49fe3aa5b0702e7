/*
 * Keeps the process-wide standard defaults in a SharedInstance whose factory opens a
 * FileUserDefaults at its default path; setStandard hands the replacement to that holder.
 * boolReading gives a stored value's Boolean reading.
 */
#include "platform/UserDefaults.h"

#include "platform/FileUserDefaults.h"
#include "platform/core/SharedInstance.h"

namespace platform {

namespace {

std::shared_ptr<UserDefaults> openDefault() {
    return std::make_shared<FileUserDefaults>(FileUserDefaults::defaultFilePath());
}

SharedInstance<UserDefaults>& defaultsHolder() {
    static SharedInstance<UserDefaults>& instance = SharedInstance<UserDefaults>::forProcess(&openDefault);
    return instance;
}

} // namespace

UserDefaults& UserDefaults::standard() {
    return defaultsHolder().get();
}

void UserDefaults::setStandard(std::shared_ptr<UserDefaults> defaults) {
    defaultsHolder().replace(std::move(defaults));
}

bool UserDefaults::boolReading(const QString& key) const {
    const QVariant stored = value(key);
    switch (stored.typeId()) {
    case QMetaType::Bool:
        return stored.toBool();
    case QMetaType::Int:
    case QMetaType::LongLong:
    case QMetaType::UInt:
    case QMetaType::ULongLong:
    case QMetaType::Double:
        // Any numeric type counts as true when it is not zero: 0.5 and -1 give true, 0 gives
        // false.
        return stored.toDouble() != 0;
    default:
        return false;
    }
}

} // namespace platform
