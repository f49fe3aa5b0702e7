#include "platform/UserDefaults.h"

#include "platform/FileUserDefaults.h"

#include <mutex>
#include <vector>

namespace platform {

namespace {

std::mutex g_mutex;
std::shared_ptr<UserDefaults> g_standard;
// References handed out by standard() stay valid after a replacement.
std::vector<std::shared_ptr<UserDefaults>> g_retired;

} // namespace

UserDefaults& UserDefaults::standard() {
    std::lock_guard lock(g_mutex);
    if (!g_standard)
        g_standard = std::make_shared<FileUserDefaults>(FileUserDefaults::defaultFilePath());
    return *g_standard;
}

void UserDefaults::setStandard(std::shared_ptr<UserDefaults> defaults) {
    std::lock_guard lock(g_mutex);
    if (g_standard)
        g_retired.push_back(std::move(g_standard));
    g_standard = std::move(defaults);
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
        return stored.toDouble() != 0;
    default:
        return false;
    }
}

} // namespace platform
