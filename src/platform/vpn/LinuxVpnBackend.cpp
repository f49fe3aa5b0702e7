#include "platform/vpn/LinuxVpnBackend.h"

#include "platform/core/SystemLog.h"
#include "platform/vpn/TunnelExtension.h"
#include "platform/vpn/VpnExtensionChannel.h"
#include "platform/vpn/VpnRecordCodec.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace platform::vpn {

namespace {

void logError(const QString& message) {
    platform::systemLog().write(platform::LogLevel::error, message.toStdString());
}

VpnError unreachable() {
    return VpnError::vpn(VpnErrorCode::connectionFailed);
}

} // namespace

QString LinuxVpnBackend::defaultExtensionPath() {
    return tunnelExtensionPath();
}

QString LinuxVpnBackend::defaultRuntimeDirectory() {
    QString base = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (base.isEmpty() || !QDir::isAbsolutePath(base))
        base = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    return base + QStringLiteral("/vektamor");
}

LinuxVpnBackend::LinuxVpnBackend(LinuxVpnBackendOptions options, QObject* parent)
    : VpnBackend(parent), m_options(std::move(options)),
      m_store(m_options.preferencesDirectory.isEmpty() ? VpnPreferencesStore::defaultDirectory()
                                                       : m_options.preferencesDirectory) {
    if (m_options.runtimeDirectory.isEmpty())
        m_options.runtimeDirectory = defaultRuntimeDirectory();
    if (m_options.extensionPath.isEmpty())
        m_options.extensionPath = defaultExtensionPath();
    m_watchDebounce.setSingleShot(true);
    m_watchDebounce.setInterval(100);
    connect(&m_watchDebounce, &QTimer::timeout, this, &LinuxVpnBackend::onPreferencesFolderChanged);
    connect(&m_watcher, &QFileSystemWatcher::directoryChanged, this, [this] { m_watchDebounce.start(); });
    watchPreferences();
}

LinuxVpnBackend::~LinuxVpnBackend() = default;

QString LinuxVpnBackend::socketPath(const QString& identifier) const {
    return m_options.runtimeDirectory + QStringLiteral("/tunnel-") + identifier + QStringLiteral(".sock");
}

std::optional<qint64> LinuxVpnBackend::launchedProcessId(const QString& identifier) const {
    auto it = m_launched.constFind(identifier);
    if (it == m_launched.constEnd())
        return std::nullopt;
    return *it;
}

void LinuxVpnBackend::watchPreferences() {
    if (m_store.ensureDirectory())
        return;
    if (!m_watcher.directories().contains(m_store.directory()))
        m_watcher.addPath(m_store.directory());
    m_fingerprint = m_store.fingerprint();
}

void LinuxVpnBackend::onPreferencesFolderChanged() {
    const QByteArray fingerprint = m_store.fingerprint();
    if (fingerprint == m_fingerprint)
        return; // our own write, already announced
    m_fingerprint = fingerprint;
    emit configurationChanged();
}

void LinuxVpnBackend::notifyConfigurationChanged() {
    // Also takes the folder's new fingerprint, so the watcher does not announce our own write again.
    watchPreferences();
    QPointer self(this);
    deliver([self] {
        if (self)
            emit self->configurationChanged();
    });
}

VpnExtensionChannel* LinuxVpnBackend::channel(const QString& identifier) {
    auto it = m_channels.find(identifier);
    if (it != m_channels.end())
        return *it;
    auto* created = new VpnExtensionChannel(socketPath(identifier), m_options.launchTimeoutMs, this);
    connect(created, &VpnExtensionChannel::statusChanged, this,
            [this, identifier] { emit statusChanged(identifier); });
    m_channels.insert(identifier, created);
    return created;
}

void LinuxVpnBackend::loadAll(RecordsCompletion completion) {
    auto result = m_store.loadAll();
    if (auto* error = std::get_if<VpnError>(&result)) {
        complete(std::move(completion), *error);
        return;
    }
    watchPreferences();
    auto loaded = std::get<VpnPreferencesStore::Loaded>(std::move(result));
    m_unreadableRecords = static_cast<int>(loaded.skipped.size());
    auto& records = loaded.records;
    // A tunnel may still be running from an earlier run of the application.
    for (const auto& record : records) {
        if (QFileInfo::exists(socketPath(record.identifier)))
            channel(record.identifier)->attach();
    }
    complete(std::move(completion), records);
}

void LinuxVpnBackend::save(const VpnManagerRecord& record, RecordCompletion completion) {
    auto result = m_store.save(record);
    const bool saved = std::holds_alternative<VpnManagerRecord>(result);
    complete(std::move(completion), result);
    if (saved)
        notifyConfigurationChanged();
}

void LinuxVpnBackend::load(const QString& identifier, RecordCompletion completion) {
    complete(std::move(completion), m_store.load(identifier));
}

void LinuxVpnBackend::remove(const QString& identifier, ErrorCompletion completion) {
    auto error = m_store.remove(identifier);
    if (!error) {
        if (auto* existing = m_channels.value(identifier))
            existing->stop();
    }
    complete(std::move(completion), error);
    if (!error)
        notifyConfigurationChanged();
}

VpnStatus LinuxVpnBackend::status(const QString& identifier) const {
    if (auto* existing = m_channels.value(identifier)) {
        const VpnStatus status = existing->status();
        if (status != VpnStatus::disconnected)
            return status;
    }
    if (!VpnPreferencesStore::isValidIdentifier(identifier))
        return VpnStatus::invalid;
    return QFileInfo::exists(m_store.directory() + QLatin1Char('/') + identifier + QStringLiteral(".cbor"))
               ? VpnStatus::disconnected
               : VpnStatus::invalid;
}

std::optional<QDateTime> LinuxVpnBackend::connectedDate(const QString& identifier) const {
    if (auto* existing = m_channels.value(identifier))
        return existing->connectedDate();
    return std::nullopt;
}

bool LinuxVpnBackend::ensureRuntimeDirectory() const {
    const QString& dir = m_options.runtimeDirectory;
    if (!QDir().mkpath(dir))
        return false;
    const QByteArray path = QFile::encodeName(dir);
    struct stat info {};
    // The socket folder must be ours alone: another user's folder could hold a fake extension.
    if (::lstat(path.constData(), &info) != 0 || !S_ISDIR(info.st_mode) || info.st_uid != ::getuid())
        return false;
    if ((info.st_mode & 0777) != 0700 && ::chmod(path.constData(), 0700) != 0)
        return false;
    return true;
}

void LinuxVpnBackend::launchExtension(const QString& identifier, std::function<void(bool)> done) {
    QPointer<LinuxVpnBackend> self(this);
    std::thread([self, identifier, done = std::move(done), program = m_options.extensionPath,
                 arguments = QStringList{QStringLiteral("--socket"), socketPath(identifier)},
                 folder = m_options.runtimeDirectory]() mutable {
        qint64 pid = 0;
        // Detached: the tunnel keeps running when the application quits.
        const bool started = QProcess::startDetached(program, arguments, folder, &pid);
        QCoreApplication* app = QCoreApplication::instance();
        if (!app)
            return;
        QMetaObject::invokeMethod(
            app,
            [self, identifier, done = std::move(done), started, pid] {
                if (!self)
                    return;
                if (started)
                    self->m_launched.insert(identifier, pid);
                else
                    logError(QStringLiteral("VPN session: cannot start the tunnel extension"));
                done(started);
            },
            Qt::QueuedConnection);
    }).detach();
}

std::optional<VpnError> LinuxVpnBackend::startTunnel(const VpnManagerRecord& record,
                                                     const QVariantMap& options) {
    auto loaded = m_store.load(record.identifier);
    if (std::holds_alternative<VpnError>(loaded))
        return VpnError::vpn(VpnErrorCode::configurationInvalid);
    const auto& stored = std::get<VpnManagerRecord>(loaded);
    if (auto refusal = startRefusal(record, stored))
        return refusal;
    if (!isTunnelExtensionInstalled(m_options.extensionPath)) {
        logError(QStringLiteral("VPN session: the tunnel extension is not installed"));
        return unreachable();
    }
    if (!ensureRuntimeDirectory()) {
        logError(QStringLiteral("VPN session: the runtime folder is unusable"));
        return unreachable();
    }
    const QString identifier = record.identifier;
    if (!channel(identifier)
             ->start(encodeVpnRecord(stored), options,
                     [this, identifier](VpnExtensionChannel::LaunchDone done) {
                         launchExtension(identifier, std::move(done));
                     }))
        return unreachable();
    return std::nullopt;
}

void LinuxVpnBackend::stopTunnel(const QString& identifier) {
    if (auto* existing = m_channels.value(identifier))
        existing->stop();
}

std::optional<VpnError> LinuxVpnBackend::sendProviderMessage(const QString& identifier,
                                                             const QByteArray& message, ReplyHandler reply) {
    auto* existing = m_channels.value(identifier);
    if (!existing || !existing->isConnected() || !isRunning(existing->status()))
        return unreachable();
    if (!existing->send(message, std::move(reply)))
        return unreachable();
    return std::nullopt;
}

} // namespace platform::vpn
