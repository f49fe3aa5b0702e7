#pragma once

#include "platform/UserDefaults.h"

#include <QMutex>
#include <QVariantMap>

namespace platform {

// In-memory defaults for tests. Values pass through the same JSON form as the file, so a test reads
// back exactly what the file would give.
class MemoryUserDefaults final : public UserDefaults {
public:
    QVariant value(const QString& key) const override;
    std::error_code write(const QString& key, const QVariant& value) override;
    std::error_code erase(const QString& key) override;

private:
    mutable QMutex m_mutex;
    QVariantMap m_values;
};

} // namespace platform
