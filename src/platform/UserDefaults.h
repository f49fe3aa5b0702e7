#pragma once

#include <QString>
#include <QVariant>
#include <memory>
#include <optional>
#include <system_error>

namespace platform {

// Key-value settings that keep JSON types apart: bool, number (double or integer), text,
// list (QVariantList), map (QVariantMap) and data (QByteArray). A missing key reads as an
// invalid QVariant. Values of any other type are refused (invalid_argument).
class UserDefaults {
public:
    virtual ~UserDefaults() = default;
    virtual QVariant value(const QString& key) const = 0;
    // Stores the value and saves it; what kept it from being saved (a full disk is ENOSPC), or
    // nothing. A value that could not be saved is still held for this run.
    virtual std::error_code write(const QString& key, const QVariant& value) = 0;
    // Removes the key and saves that, as write does.
    virtual std::error_code erase(const QString& key) = 0;
    bool setValue(const QString& key, const QVariant& value) { return !write(key, value); }
    void remove(const QString& key) { (void)erase(key); }
    bool contains(const QString& key) const { return value(key).isValid(); }

    // What went wrong when the saved settings were read at start, for the user to be told once.
    struct LoadProblem {
        enum class Kind {
            reset,    // they could not be read and start empty; the damaged file was kept aside
            unusable, // the file cannot be read or replaced: nothing will be saved this run
        };
        Kind kind = Kind::reset;
        QString filePath;  // the settings file
        QString keptAside; // reset: where the damaged file now is
        friend bool operator==(const LoadProblem&, const LoadProblem&) = default;
    };
    virtual std::optional<LoadProblem> loadProblem() const { return std::nullopt; }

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
