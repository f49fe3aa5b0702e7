#pragma once

#include "platform/UserDefaults.h"

#include <QJsonObject>
#include <QMutex>

namespace platform {

// Defaults kept in one JSON file, read once at construction and rewritten atomically on every
// change. A missing file reads as empty. A file that does not parse, or is far too large, is kept
// aside under a time-stamped name and logged, and the defaults start empty. A file that exists but
// cannot be read is left alone: the defaults start empty and no write replaces it. Safe for use
// from several threads.
class FileUserDefaults final : public UserDefaults {
public:
    explicit FileUserDefaults(QString filePath);

    // $XDG_CONFIG_HOME/vektamor/defaults.json (or ~/.config/vektamor/defaults.json).
    static QString defaultFilePath();

    QString filePath() const { return m_filePath; }
    QVariant value(const QString& key) const override;
    // False for an unsupported type, or when the file could not be written or is left alone (the
    // value is then still held for this run).
    bool setValue(const QString& key, const QVariant& value) override;
    void remove(const QString& key) override;

private:
    void load();
    bool writeLocked() const;

    const QString m_filePath;
    mutable QMutex m_mutex;
    QJsonObject m_values;
    bool m_unusable = false; // the file is there but could not be read
};

} // namespace platform
