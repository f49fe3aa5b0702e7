#include "platform/MemoryUserDefaults.h"

#include "platform/UserDefaultsJson.h"

#include <QMutexLocker>

namespace platform {

QVariant MemoryUserDefaults::value(const QString& key) const {
    QMutexLocker lock(&m_mutex);
    return m_values.value(key);
}

bool MemoryUserDefaults::setValue(const QString& key, const QVariant& value) {
    const auto json = userDefaultsToJson(value);
    if (!json)
        return false;
    QMutexLocker lock(&m_mutex);
    m_values.insert(key, userDefaultsFromJson(*json));
    return true;
}

void MemoryUserDefaults::remove(const QString& key) {
    QMutexLocker lock(&m_mutex);
    m_values.remove(key);
}

} // namespace platform
