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

std::filesystem::path localPath(const QString& path) {
    return QFile::encodeName(path).toStdString();
}

void logError(const QString& message) {
    systemLog().write(LogLevel::error, message.toStdString());
}

} // namespace

FileUserDefaults::FileUserDefaults(QString filePath) : m_filePath(std::move(filePath)) {
    load();
}

void FileUserDefaults::load() {
    const QFileInfo info(m_filePath);
    if (!info.exists())
        return; // first start
    QFile file(m_filePath);
    // Not ours to replace: keep it, and keep every later write from replacing it.
    auto leaveAlone = [this](const QString& why) {
        m_unusable = true;
        logError(QStringLiteral("UserDefaults: the settings file %1; it is left alone and settings will "
                                "not be saved")
                     .arg(why));
    };
    if (!info.isFile()) {
        leaveAlone(QStringLiteral("is not a file"));
        return;
    }
    if (!file.open(QIODevice::ReadOnly)) {
        leaveAlone(QStringLiteral("cannot be opened: ") + file.errorString());
        return;
    }
    if (file.size() <= kMaxFileSize) {
        const QByteArray bytes = file.readAll();
        if (file.error() != QFileDevice::NoError) {
            leaveAlone(QStringLiteral("cannot be read: ") + file.errorString());
            return;
        }
        QJsonParseError error{};
        const QJsonDocument document = QJsonDocument::fromJson(bytes, &error);
        if (error.error == QJsonParseError::NoError && document.isObject()) {
            m_values = document.object();
            return;
        }
    }
    file.close();
    // Starting empty would replace every setting with nothing at the next write: keep a copy.
    const auto kept = keepFileAside(localPath(m_filePath));
    if (!kept) {
        leaveAlone(QStringLiteral("is damaged and cannot be kept aside"));
        return;
    }
    logError(QStringLiteral("UserDefaults: the settings file is damaged; kept it as %1 and started with "
                            "empty settings")
                 .arg(QFile::decodeName(QByteArray::fromStdString(kept->filename().native()))));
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
    if (m_unusable)
        return false;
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
