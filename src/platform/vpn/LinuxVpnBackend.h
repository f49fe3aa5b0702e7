#pragma once

#include "platform/vpn/VpnBackend.h"
#include "platform/vpn/VpnPreferencesStore.h"

#include <QFileSystemWatcher>
#include <QHash>
#include <QPointer>
#include <QThreadPool>
#include <QTimer>
#include <atomic>
#include <deque>
#include <memory>

namespace platform::vpn {

class VpnExtensionChannel;

struct LinuxVpnBackendOptions {
    // Empty: VpnPreferencesStore::defaultDirectory().
    QString preferencesDirectory;
    // Folder of the session sockets. Empty: $XDG_RUNTIME_DIR/vektamor (0700).
    QString runtimeDirectory;
    // The tunnel extension program. Empty: defaultExtensionPath().
    QString extensionPath;
    // How long a launched extension may take to accept the session's connection.
    int launchTimeoutMs = 5000;
};

// The VPN layer on Linux: records in VpnPreferencesStore; each session reaches its tunnel's
// extension process over a local socket "<runtime>/tunnel-<identifier>.sock", starting the
// extension when it is not running. Status notifications come from the extension's reports, and
// from the session itself for an accepted start (connecting) and a lost extension (disconnected).
//
// Saves are written off the main thread by one writer, which takes every save waiting at once and
// writes them together, their syncs shared (many saves at once: an import); each completes on the
// main thread, in the order the saves were asked for, once its record is on disk. Every other operation on
// the records first waits for the writes under way.
class LinuxVpnBackend : public VpnBackend {
    Q_OBJECT
public:
    // $VEKTAMOR_TUNNEL_EXTENSION when set (made absolute from the working folder), else
    // "vektamor-tunnel-standin" beside the executable.
    static QString defaultExtensionPath();
    static QString defaultRuntimeDirectory();

    explicit LinuxVpnBackend(LinuxVpnBackendOptions options = {}, QObject* parent = nullptr);
    ~LinuxVpnBackend() override;

    const VpnPreferencesStore& store() const { return m_store; }
    QString socketPath(const QString& identifier) const;
    // Process id of the extension this backend launched for `identifier`, if it did.
    std::optional<qint64> launchedProcessId(const QString& identifier) const;

    void loadAll(RecordsCompletion completion) override;
    int unreadableRecordCount() const override { return m_unreadableRecords; }
    void save(const VpnManagerRecord& record, RecordCompletion completion) override;
    void load(const QString& identifier, RecordCompletion completion) override;
    void remove(const QString& identifier, ErrorCompletion completion) override;
    VpnStatus status(const QString& identifier) const override;
    std::optional<QDateTime> connectedDate(const QString& identifier) const override;
    std::optional<VpnError> startTunnel(const VpnManagerRecord& record, const QVariantMap& options) override;
    void stopTunnel(const QString& identifier) override;
    std::optional<VpnError> sendProviderMessage(const QString& identifier, const QByteArray& message,
                                                ReplyHandler reply) override;

    // What the folder watcher runs once the folder has been quiet: announces configurationChanged
    // when the record files differ from what this backend last wrote or read.
    void checkForOutsideChanges();

private:
    VpnExtensionChannel* channel(const QString& identifier);
    bool ensureRuntimeDirectory() const;
    // Starts the extension on a worker thread: forking this process can take a long while, and
    // the caller's event loop must go on meanwhile. `done` runs on this object's thread.
    void launchExtension(const QString& identifier, std::function<void(bool)> done);
    void notifyConfigurationChanged();
    // Watches the folder; `known`: the folder's state when the caller has just read it.
    void watchPreferences(std::optional<VpnPreferencesStore::FolderState> known = std::nullopt);

    struct PendingSave;
    struct WriteQueue;
    static void writeWaitingSaves(WriteQueue& queue, const QString& directory,
                                  const std::function<void()>& finished);
    // Waits for the writes under way; their completions still come in order, later.
    void finishWrites();
    void deliverFinishedSaves();

    LinuxVpnBackendOptions m_options;
    VpnPreferencesStore m_store;
    QHash<QString, VpnExtensionChannel*> m_channels;
    QHash<QString, qint64> m_launched;
    QFileSystemWatcher m_watcher;
    QTimer m_watchDebounce;
    // The record files as this backend last saw or wrote them; a folder change that leaves the
    // folder in this state was our own write, already announced.
    VpnPreferencesStore::FolderState m_knownFolder;
    int m_unreadableRecords = 0;
    std::shared_ptr<WriteQueue> m_writeQueue;
    QThreadPool m_writers;
    std::deque<std::shared_ptr<PendingSave>> m_pendingSaves;
};

} // namespace platform::vpn
