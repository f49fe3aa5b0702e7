/*
 * A mutex-guarded map of defaults. Each write is converted to JSON and back before it is stored,
 * so only values that the conversion accepts are kept.
 */
#include "platform/MemoryUserDefaults.h"

#include "platform/UserDefaultsJson.h"

#include <QMutexLocker>

namespace platform {

QVariant MemoryUserDefaults::value(const QString& key) const {
    QMutexLocker lock(&m_mutex);
    return m_values.value(key);
}

std::error_code MemoryUserDefaults::write(const QString& key, const QVariant& value) {
    const auto json = userDefaultsToJson(value);
    // A rejected value returns before the lock is taken and leaves any stored value unchanged.
    if (!json)
        return std::make_error_code(std::errc::invalid_argument);
    QMutexLocker lock(&m_mutex);
    m_values.insert(key, userDefaultsFromJson(*json));
    return {};
}

std::error_code MemoryUserDefaults::erase(const QString& key) {
    QMutexLocker lock(&m_mutex);
    m_values.remove(key);
    return {};
}

} // namespace platform
