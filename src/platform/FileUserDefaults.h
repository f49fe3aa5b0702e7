#pragma once

#include "platform/UserDefaults.h"

#include <QJsonObject>
#include <QMutex>

namespace platform {

// Defaults kept in one JSON file, read once at construction and rewritten atomically on every
// change. A missing file reads as empty. A file that does not parse, or is far too large, is kept
// aside under a time-stamped name and logged, and the defaults start empty. A file that exists but
// cannot be read is left alone: the defaults start empty and no write replaces it. Either is told
// by loadProblem(). Safe for use from several threads.
class FileUserDefaults final : public UserDefaults {
public:
    explicit FileUserDefaults(QString filePath);

    // $XDG_CONFIG_HOME/vektamor/defaults.json (or ~/.config/vektamor/defaults.json).
    static QString defaultFilePath();

    QString filePath() const { return m_filePath; }
    QVariant value(const QString& key) const override;
    // An error for an unsupported type, or when the file could not be written or is left alone
    // (the value is then still held for this run).
    std::error_code write(const QString& key, const QVariant& value) override;
    std::error_code erase(const QString& key) override;
    std::optional<LoadProblem> loadProblem() const override { return m_loadProblem; }

private:
    void load();
    std::error_code writeLocked() const;

    const QString m_filePath;
    mutable QMutex m_mutex;
    QJsonObject m_values;
    // Why the file, there but not readable, is left alone; no error while it is usable.
    std::error_code m_unusable;
    std::optional<LoadProblem> m_loadProblem;
};

} // namespace platform
