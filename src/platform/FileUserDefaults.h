#pragma once

#include "platform/UserDefaults.h"

#include <QJsonObject>
#include <QMutex>

namespace platform {

// Defaults kept in one JSON file, read once at construction and rewritten atomically on every
// change. A missing or unreadable file reads as empty. Safe for use from several threads.
class FileUserDefaults final : public UserDefaults {
public:
    explicit FileUserDefaults(QString filePath);

    // $XDG_CONFIG_HOME/vektamor/defaults.json (or ~/.config/vektamor/defaults.json).
    static QString defaultFilePath();

    QString filePath() const { return m_filePath; }
    QVariant value(const QString& key) const override;
    // False for an unsupported type, or when the file could not be written (the value is then
    // still held for this run).
    bool setValue(const QString& key, const QVariant& value) override;
    void remove(const QString& key) override;

private:
    bool writeLocked() const;

    const QString m_filePath;
    mutable QMutex m_mutex;
    QJsonObject m_values;
};

} // namespace platform
