#pragma once

#include <QString>
#include <QVariant>
#include <memory>

namespace platform {

// Key-value settings that keep JSON types apart: bool, number (double or integer), text,
// list (QVariantList), map (QVariantMap) and data (QByteArray). A missing key reads as an
// invalid QVariant. Values of any other type are refused by setValue (returns false).
class UserDefaults {
public:
    virtual ~UserDefaults() = default;
    virtual QVariant value(const QString& key) const = 0;
    virtual bool setValue(const QString& key, const QVariant& value) = 0;
    virtual void remove(const QString& key) = 0;
    bool contains(const QString& key) const { return value(key).isValid(); }

    // The process-wide "standard" defaults. Defaults to the JSON file in the config folder.
    static UserDefaults& standard();
    // Installs the process-wide defaults (tests use MemoryUserDefaults); nullptr restores the file.
    // The replacement rule is SharedInstance's.
    static void setStandard(std::shared_ptr<UserDefaults> defaults);

    // The Boolean reading of a key: a Bool as it is, a number as "not zero"; false when absent or
    // of another kind.
    bool boolReading(const QString& key) const;
};

} // namespace platform
