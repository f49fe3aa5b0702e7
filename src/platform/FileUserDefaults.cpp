/*
 * Keeps user settings as one JSON object in memory, loaded by the constructor and written back
 * whole after each change. A readable JSON object is used as it is; a damaged or oversized file is
 * moved aside and settings start empty. A file that cannot be opened, read or moved aside sets
 * m_unusable, which every later write returns without touching the file.
 */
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
    // A missing file leaves the settings empty, and the first write creates it.
    if (!info.exists())
        return; // first start
    QFile file(m_filePath);
    // Not ours to replace: keep it, and keep every later write from replacing it.
    auto leaveAlone = [this](const QString& why, std::errc cause) {
        m_unusable = std::make_error_code(cause);
        m_loadProblem = LoadProblem{LoadProblem::Kind::unusable, m_filePath, QString()};
        logError(QStringLiteral("UserDefaults: the settings file %1; it is left alone and settings will "
                                "not be saved")
                     .arg(why));
    };
    if (!info.isFile()) {
        leaveAlone(QStringLiteral("is not a file"),
                   info.isDir() ? std::errc::is_a_directory : std::errc::invalid_argument);
        return;
    }
    if (!file.open(QIODevice::ReadOnly)) {
        leaveAlone(QStringLiteral("cannot be opened: ") + file.errorString(),
                   file.error() == QFileDevice::PermissionsError ? std::errc::permission_denied
                                                                 : std::errc::io_error);
        return;
    }
    // A file over 16 MiB skips parsing and falls through to the damaged path below, just as bad
    // JSON or a top-level array does.
    if (file.size() <= kMaxFileSize) {
        const QByteArray bytes = file.readAll();
        if (file.error() != QFileDevice::NoError) {
            leaveAlone(QStringLiteral("cannot be read: ") + file.errorString(), std::errc::io_error);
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
    // When no copy can be made the file is left alone instead, so a damaged file is never replaced
    // without a copy.
    if (!kept) {
        leaveAlone(QStringLiteral("is damaged and cannot be kept aside"), std::errc::io_error);
        return;
    }
    const QString keptPath = QFile::decodeName(QByteArray::fromStdString(kept->native()));
    // This records both paths so a caller can tell the user where the old settings went; m_values
    // stays empty.
    m_loadProblem = LoadProblem{LoadProblem::Kind::reset, m_filePath, keptPath};
    logError(QStringLiteral("UserDefaults: the settings file is damaged; kept it as %1 and started with "
                            "empty settings")
                 .arg(QFileInfo(keptPath).fileName()));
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
    // Stored JSON is turned back into a QVariant on each read; a missing key gives an invalid
    // QVariant.
    return userDefaultsFromJson(it.value());
}

std::error_code FileUserDefaults::write(const QString& key, const QVariant& value) {
    // The value is converted before the lock is taken; a value with no JSON form is refused, and
    // nothing is stored or written.
    const auto json = userDefaultsToJson(value);
    if (!json)
        return std::make_error_code(std::errc::invalid_argument);
    QMutexLocker lock(&m_mutex);
    // The in-memory copy changes even when the write below fails, so value() returns the new
    // setting while the file may still hold the old one.
    m_values.insert(key, *json);
    return writeLocked();
}

std::error_code FileUserDefaults::erase(const QString& key) {
    QMutexLocker lock(&m_mutex);
    // Erasing a missing key writes nothing and reports success.
    if (!m_values.contains(key))
        return {};
    m_values.remove(key);
    return writeLocked();
}

std::error_code FileUserDefaults::writeLocked() const {
    // An unusable file turns every save into the error found at load, while values still change in
    // memory.
    if (m_unusable)
        return m_unusable;
    const QFileInfo info(m_filePath);
    const QString folder = info.absolutePath();
    std::error_code folderError;
    std::filesystem::create_directories(localPath(folder), folderError);
    if (folderError) {
        logError(QStringLiteral("UserDefaults: cannot create the settings folder: %1")
                     .arg(QString::fromStdString(folderError.message())));
        return folderError;
    }
    // The folder's permissions are set to owner-only on every write, whether or not it was just
    // created.
    QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);

    const QByteArray bytes = QJsonDocument(m_values).toJson(QJsonDocument::Indented);
    // Owner only: the file holds the user name and the device identifier.
    if (const std::error_code error = writeFileAtomically(
            localPath(m_filePath), std::string_view(bytes.constData(), bytes.size()), 0600)) {
        logError(QStringLiteral("UserDefaults: cannot write the settings file: %1")
                     .arg(QString::fromStdString(error.message())));
        return error;
    }
    return {};
}

} // namespace platform
