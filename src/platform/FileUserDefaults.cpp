#include "platform/FileUserDefaults.h"

#include "platform/UserDefaultsJson.h"
#include "platform/core/Files.h"
#include "platform/core/SystemLog.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QMutexLocker>
#include <QStandardPaths>

namespace platform {

namespace {

// Settings files stay small; a huge file is not ours.
constexpr qint64 kMaxFileSize = 16 * 1024 * 1024;

QJsonObject readFile(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    if (file.size() > kMaxFileSize)
        return {};
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(file.readAll(), &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return {};
    return document.object();
}

std::filesystem::path localPath(const QString& path) {
    return QFile::encodeName(path).toStdString();
}

void logError(const QString& message) {
    systemLog().write(LogLevel::error, message.toStdString());
}

} // namespace

FileUserDefaults::FileUserDefaults(QString filePath) : m_filePath(std::move(filePath)) {
    m_values = readFile(m_filePath);
}

QString FileUserDefaults::defaultFilePath() {
    const QString base = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
    return base + QStringLiteral("/vektamor/defaults.json");
}

QVariant FileUserDefaults::value(const QString& key) const {
    QMutexLocker lock(&m_mutex);
    const auto it = m_values.constFind(key);
    if (it == m_values.constEnd())
        return {};
    return userDefaultsFromJson(it.value());
}

bool FileUserDefaults::setValue(const QString& key, const QVariant& value) {
    const auto json = userDefaultsToJson(value);
    if (!json)
        return false;
    QMutexLocker lock(&m_mutex);
    m_values.insert(key, *json);
    return writeLocked();
}

void FileUserDefaults::remove(const QString& key) {
    QMutexLocker lock(&m_mutex);
    if (!m_values.contains(key))
        return;
    m_values.remove(key);
    writeLocked();
}

bool FileUserDefaults::writeLocked() const {
    const QFileInfo info(m_filePath);
    const QString folder = info.absolutePath();
    if (!QDir().mkpath(folder)) {
        systemLog().write(LogLevel::error, "UserDefaults: cannot create the settings folder");
        return false;
    }
    QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);

    const QByteArray bytes = QJsonDocument(m_values).toJson(QJsonDocument::Indented);
    // Owner only: the file holds the user name and the device identifier.
    if (const std::error_code error = writeFileAtomically(
            localPath(m_filePath), std::string_view(bytes.constData(), bytes.size()), 0600)) {
        logError(QStringLiteral("UserDefaults: cannot write the settings file: %1")
                     .arg(QString::fromStdString(error.message())));
        return false;
    }
    return true;
}

} // namespace platform
