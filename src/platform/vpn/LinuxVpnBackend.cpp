/*
 * Runs VPN records on Linux: a VpnPreferencesStore keeps the records in a folder, and each tunnel
 * is a separately launched extension reached over its own socket in a private runtime folder.
 * Saves are prepared on the caller's thread, written in batches by one pool thread, and completed
 * in request order from m_pendingSaves by deliverFinishedSaves. Loads, removals and tunnel starts
 * first wait for outstanding writes through finishWrites. A debounced folder watcher compares the
 * folder's state with m_knownFolder, so that only outside changes are announced.
 */
#include "platform/vpn/LinuxVpnBackend.h"

#include "platform/core/PrivateFolder.h"
#include "platform/core/SystemLog.h"
#include "platform/vpn/TunnelExtension.h"
#include "platform/vpn/VpnExtensionChannel.h"
#include "platform/vpn/VpnRecordCodec.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <mutex>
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
    // XDG_RUNTIME_DIR is used only when it is set and absolute; otherwise Qt's runtime location is
    // used, and the program's subfolder is appended in either case.
    QString base = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (base.isEmpty() || !QDir::isAbsolutePath(base))
        base = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    return base + QStringLiteral("/vektamor");
}

// One save from request to completion, shared by the pending queue and the writer. refusal and
// writeError are read only after `finished` is seen as true.
struct LinuxVpnBackend::PendingSave {
    RecordCompletion completion;
    VpnPreferencesStore::PreparedSave prepared;
    // Set before the write starts when the save was refused before writing.
    std::optional<VpnError> refusal;
    // Written by the writer thread before `finished` is set.
    std::error_code writeError;
    // Stored with release once the results are set, and loaded with acquire by
    // deliverFinishedSaves.
    std::atomic<bool> finished = false;
};

// The saves waiting for the writer, and whether it is at work.
struct LinuxVpnBackend::WriteQueue {
    std::mutex mutex;
    std::deque<std::shared_ptr<PendingSave>> waiting;
    // Set by save when it starts the writer, and cleared by the writer under the same mutex once
    // `waiting` is empty, so at most one writer task runs and no queued save is missed.
    bool writing = false;
};

namespace {

// The most saves written together: each holds an open file until the batch is synced.
constexpr qsizetype kMostWrittenTogether = 128;

} // namespace

LinuxVpnBackend::LinuxVpnBackend(LinuxVpnBackendOptions options, QObject* parent)
    : VpnBackend(parent), m_options(std::move(options)),
      m_store(m_options.preferencesDirectory.isEmpty() ? VpnPreferencesStore::defaultDirectory()
                                                       : m_options.preferencesDirectory),
      m_writeQueue(std::make_shared<WriteQueue>()) {
    // A single thread writes the batches one after another; it expires after two seconds idle.
    m_writers.setMaxThreadCount(1);
    m_writers.setExpiryTimeout(2000);
    if (m_options.runtimeDirectory.isEmpty())
        m_options.runtimeDirectory = defaultRuntimeDirectory();
    if (m_options.extensionPath.isEmpty())
        m_options.extensionPath = defaultExtensionPath();
    m_watchDebounce.setSingleShot(true);
    // A burst of folder changes within 100 ms leads to a single check.
    m_watchDebounce.setInterval(100);
    connect(&m_watchDebounce, &QTimer::timeout, this, &LinuxVpnBackend::checkForOutsideChanges);
    connect(&m_watcher, &QFileSystemWatcher::directoryChanged, this, [this] { m_watchDebounce.start(); });
    watchPreferences();
}

LinuxVpnBackend::~LinuxVpnBackend() {
    // Every save asked for completes, also once the backend is gone.
    finishWrites();
    // The queued call to deliverFinishedSaves would find the backend gone, so every save left is
    // completed here with its refusal, write error or record.
    while (!m_pendingSaves.empty()) {
        std::shared_ptr<PendingSave> save = std::move(m_pendingSaves.front());
        m_pendingSaves.pop_front();
        VpnResult<VpnManagerRecord> result =
            save->refusal ? VpnResult<VpnManagerRecord>(*save->refusal)
            : save->writeError
                ? VpnResult<VpnManagerRecord>(VpnPreferencesStore::writeFailedError(save->writeError))
                : VpnResult<VpnManagerRecord>(save->prepared.record);
        complete(std::move(save->completion), std::move(result));
    }
}

QString LinuxVpnBackend::socketPath(const QString& identifier) const {
    return m_options.runtimeDirectory + QStringLiteral("/tunnel-") + identifier + QStringLiteral(".sock");
}

std::optional<qint64> LinuxVpnBackend::launchedProcessId(const QString& identifier) const {
    auto it = m_launched.constFind(identifier);
    if (it == m_launched.constEnd())
        return std::nullopt;
    return *it;
}

void LinuxVpnBackend::watchPreferences(std::optional<VpnPreferencesStore::FolderState> known) {
    // When ensureDirectory gives a result, nothing is watched and the known state is left as it
    // was.
    if (m_store.ensureDirectory())
        return;
    if (!m_watcher.directories().contains(m_store.directory()))
        m_watcher.addPath(m_store.directory());
    // A state taken together with a load counts as known, so nothing is reported for it.
    m_knownFolder = known ? std::move(*known) : m_store.folderState();
}

void LinuxVpnBackend::checkForOutsideChanges() {
    if (!m_pendingSaves.empty()) {
        // Our own writes are still landing: look again once they are all in.
        m_watchDebounce.start();
        return;
    }
    VpnPreferencesStore::FolderState state = m_store.folderState();
    // Equal states mean that every change came from our own saves, which were already announced.
    if (state == m_knownFolder)
        return; // our own writes, already announced
    m_knownFolder = std::move(state);
    emit configurationChanged();
}

void LinuxVpnBackend::notifyConfigurationChanged() {
    // The watch is set up again when the folder is no longer being watched.
    if (!m_watcher.directories().contains(m_store.directory()))
        watchPreferences();
    QPointer self(this);
    // The signal is emitted later through deliver, and only if the backend still exists.
    deliver([self] {
        if (self)
            emit self->configurationChanged();
    });
}

void LinuxVpnBackend::finishWrites() {
    // waitForDone blocks the caller until the writer is idle; the finished saves are still
    // delivered afterwards by deliverFinishedSaves.
    if (!m_pendingSaves.empty())
        m_writers.waitForDone();
}

void LinuxVpnBackend::deliverFinishedSaves() {
    // Delivery stops at the first unfinished save, so completions keep request order: a refusal
    // queued behind a save that is still being written waits for that write.
    while (!m_pendingSaves.empty() && m_pendingSaves.front()->finished.load(std::memory_order_acquire)) {
        std::shared_ptr<PendingSave> save = std::move(m_pendingSaves.front());
        m_pendingSaves.pop_front();
        if (save->refusal) {
            save->completion(*save->refusal);
            continue;
        }
        if (save->writeError) {
            VpnPreferencesStore::logWriteFailure(save->prepared, save->writeError);
            save->completion(VpnPreferencesStore::writeFailedError(save->writeError));
            continue;
        }
        // The digest of the written bytes enters the known state, so the watcher treats this file
        // as our own.
        m_knownFolder.insert(save->prepared.fileName,
                             VpnPreferencesStore::contentDigest(save->prepared.bytes));
        // Announced (later, from the event queue) ahead of what the completion itself queues: the
        // last save of a batch of adds must not reach a listener that the batch's end restarts.
        notifyConfigurationChanged();
        save->completion(save->prepared.record);
    }
}

// One channel per identifier, parented to the backend and kept for its lifetime; its status
// changes are passed on with the identifier.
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
    finishWrites();
    auto result = m_store.loadAll();
    if (auto* error = std::get_if<VpnError>(&result)) {
        complete(std::move(completion), *error);
        return;
    }
    auto loaded = std::get<VpnPreferencesStore::Loaded>(std::move(result));
    watchPreferences(std::move(loaded.folder));
    // Counts the record files that the store skipped as unreadable.
    m_unreadableRecords = static_cast<int>(loaded.skipped.size());
    auto& records = loaded.records;
    // A tunnel may still be running from an earlier run of the application.
    for (const auto& record : records) {
        // A socket left at the record's path means the extension may still be running; attach
        // connects to it without a launch.
        if (QFileInfo::exists(socketPath(record.identifier)))
            channel(record.identifier)->attach();
    }
    complete(std::move(completion), records);
}

void LinuxVpnBackend::save(const VpnManagerRecord& record, RecordCompletion completion) {
    auto pending = std::make_shared<PendingSave>();
    pending->completion = std::move(completion);
    // A record being written is read back for its revision: its earlier write must land first.
    if (!record.identifier.isEmpty()) {
        for (const auto& other : m_pendingSaves) {
            if (other->prepared.record.identifier == record.identifier) {
                finishWrites();
                break;
            }
        }
    }
    auto prepared = m_store.prepareSave(record);
    // Only when nothing was pending is delivery queued for a refusal; otherwise the delivery for
    // an earlier save reaches this one as well.
    const bool queueWasEmpty = m_pendingSaves.empty();
    m_pendingSaves.push_back(pending);
    QPointer self(this);
    auto finished = [self] {
        if (self)
            self->deliverFinishedSaves();
    };
    if (auto* refusal = std::get_if<VpnError>(&prepared)) {
        pending->refusal = *refusal;
        pending->finished.store(true, std::memory_order_release);
        if (queueWasEmpty)
            deliver(finished);
        return;
    }
    pending->prepared = std::get<VpnPreferencesStore::PreparedSave>(std::move(prepared));
    bool startWriter = false;
    {
        std::lock_guard lock(m_writeQueue->mutex);
        m_writeQueue->waiting.push_back(pending);
        startWriter = !m_writeQueue->writing;
        m_writeQueue->writing = true;
    }
    if (startWriter) {
        // The task holds its own share of the queue and a copy of the directory, never `this`; it
        // reaches the backend only through the QPointer in `finished`.
        m_writers.start([queue = m_writeQueue, directory = m_store.directory(), finished] {
            writeWaitingSaves(*queue, directory, finished);
        });
    }
}

// The writer: every save that waits is written in the next batch, so that the saves asked for while
// one batch is being synced share the next sync.
void LinuxVpnBackend::writeWaitingSaves(WriteQueue& queue, const QString& directory,
                                        const std::function<void()>& finished) {
    for (;;) {
        QList<std::shared_ptr<PendingSave>> batch;
        {
            std::lock_guard lock(queue.mutex);
            // `writing` is cleared under the lock that save uses to test it, so a save queued
            // after this point starts a new task.
            if (queue.waiting.empty()) {
                queue.writing = false;
                return;
            }
            // Batches are capped: 300 waiting saves are written as 128, 128 and 44, each batch
            // with its own delivery.
            while (!queue.waiting.empty() && batch.size() < kMostWrittenTogether) {
                batch.append(std::move(queue.waiting.front()));
                queue.waiting.pop_front();
            }
        }
        QList<const VpnPreferencesStore::PreparedSave*> saves;
        saves.reserve(batch.size());
        for (const auto& pending : batch)
            saves.append(&pending->prepared);
        const std::vector<std::error_code> errors =
            VpnPreferencesStore::writePreparedTogether(directory, saves);
        for (qsizetype i = 0; i < batch.size(); ++i) {
            // Each error goes to the save at the same index, and it is set before that save's
            // `finished` is released.
            batch[i]->writeError = errors[static_cast<std::size_t>(i)];
            batch[i]->finished.store(true, std::memory_order_release);
        }
        // Delivery is queued after each batch, so completed saves are reported while later batches
        // are still being written.
        deliver(finished);
    }
}

void LinuxVpnBackend::load(const QString& identifier, RecordCompletion completion) {
    finishWrites();
    // Waiting first means the load reads what earlier saves wrote.
    complete(std::move(completion), m_store.load(identifier));
}

void LinuxVpnBackend::remove(const QString& identifier, ErrorCompletion completion) {
    finishWrites();
    auto error = m_store.remove(identifier);
    if (!error) {
        if (auto* existing = m_channels.value(identifier))
            existing->stop();
        // The removed file leaves the known state, so the watcher does not report this removal as
        // an outside change.
        m_knownFolder.remove(identifier + QStringLiteral(".cbor"));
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
    // A channel's status wins unless it is disconnected; otherwise the record file's presence
    // decides between disconnected and invalid.
    return m_store.hasRecordFile(identifier) ? VpnStatus::disconnected : VpnStatus::invalid;
}

std::optional<QDateTime> LinuxVpnBackend::connectedDate(const QString& identifier) const {
    if (auto* existing = m_channels.value(identifier))
        return existing->connectedDate();
    return std::nullopt;
}

bool LinuxVpnBackend::ensureRuntimeDirectory() const {
    // The socket folder must be ours alone: another user's folder could hold a fake extension.
    return platform::preparePrivateFolder(
               QFile::encodeName(QFileInfo(m_options.runtimeDirectory).absoluteFilePath()).toStdString(),
               {.create = true, .narrow = true})
        .ok();
}

void LinuxVpnBackend::launchExtension(const QString& identifier, std::function<void(bool)> done) {
    QPointer<LinuxVpnBackend> self(this);
    // startDetached runs on a detached thread so the caller is not blocked. The result returns
    // through a queued call on the application object, where m_launched is changed. With no
    // application instance, `done` is never called.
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
    finishWrites();
    // The record is read back after the pending writes land, and the stored copy, not the
    // caller's, is encoded and sent; startRefusal compares the two.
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
    // A message needs a connected channel whose status counts as running.
    if (!existing || !existing->isConnected() || !isRunning(existing->status()))
        return unreachable();
    if (!existing->send(message, std::move(reply)))
        return unreachable();
    return std::nullopt;
}

} // namespace platform::vpn
