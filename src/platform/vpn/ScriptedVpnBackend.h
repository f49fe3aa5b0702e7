#pragma once

#include "platform/vpn/VpnBackend.h"

#include <QHash>
#include <QMap>
#include <deque>

namespace platform::vpn {

// A controllable backend for tests: records kept in memory (passed through the same CBOR form as
// the Linux store, so whole numbers come back as qlonglong), queued failures per operation,
// scripted status sequences and message replies. Completions, status steps and replies are
// queued on the main thread, as with the real backend.
class ScriptedVpnBackend : public VpnBackend {
    Q_OBJECT
public:
    enum class Operation { loadAll, save, load, remove, start, sendMessage };

    struct StartCall {
        QString identifier;
        QVariantMap options;
        VpnManagerRecord record;
    };
    struct SentMessage {
        QString identifier;
        QByteArray message;
    };

    explicit ScriptedVpnBackend(QObject* parent = nullptr);
    ~ScriptedVpnBackend() override;

    // The next `times` calls of `operation` fail with `error` (queued in order per operation).
    // A failing start or message send is a refusal returned by the call itself.
    void failNext(Operation operation, VpnError error, int times = 1);
    int pendingFailures(Operation operation) const;
    int callCount(Operation operation) const;

    // Status steps played after an accepted start; default {connecting, connected}. The session
    // is connecting as soon as the start is accepted; a sequence that does not begin with
    // connecting gets it as its first step, so every accepted start reports connecting first.
    void setStartSequence(QList<VpnStatus> sequence);
    // Used (once) by the next accepted start instead of the default sequence; queued in order.
    void queueStartSequence(QList<VpnStatus> sequence);
    // Status steps played after stopTunnel of a session that is not disconnected or invalid;
    // default {disconnecting, disconnected}.
    void setStopSequence(QList<VpnStatus> sequence);
    // Delay between two steps (and before the first); default 0 ms, i.e. one event-loop turn.
    void setStepInterval(int milliseconds);
    // Reports `status` for the session of `identifier` on the next event-loop turn, cancelling
    // any sequence still playing for it.
    void setStatus(const QString& identifier, VpnStatus status);
    // Sets the status at once, without a report (a tunnel already running at start-up).
    void setStatusSilently(const QString& identifier, VpnStatus status);

    // Replies to provider messages: queued replies first (in order), then the handler; with
    // neither, the reply is empty (nothing). Messages are only accepted while the session is
    // connecting, connected or reasserting.
    using MessageHandler =
        std::function<std::optional<QByteArray>(const QString& identifier, const QByteArray&)>;
    void setMessageHandler(MessageHandler handler);
    void queueReply(std::optional<QByteArray> reply);

    // Stored records (creation order). setRecords replaces them, giving an identifier to records
    // without one; changeRecordOutside stores a record as another process would (revision
    // bumped, configurationChanged emitted on the next turn).
    QList<VpnManagerRecord> records() const;
    void setRecords(QList<VpnManagerRecord> records);
    void changeRecordOutside(VpnManagerRecord record);
    void removeRecordOutside(const QString& identifier);
    // Records that loadAll reports it could not read (none by default).
    void setUnreadableRecordCount(int count) { m_unreadableRecords = count; }

    QList<StartCall> startCalls() const { return m_startCalls; }
    QList<QString> stopCalls() const { return m_stopCalls; }
    QList<SentMessage> sentMessages() const { return m_sentMessages; }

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

private:
    struct Session {
        VpnStatus status = VpnStatus::disconnected;
        std::optional<QDateTime> connectedDate;
        quint64 generation = 0; // bumped to cancel a sequence still playing
    };

    // Counts the call; the next scripted failure of `operation`, else configurationInvalid when
    // the call is about a record that is not there (`recordIndex` < 0).
    std::optional<VpnError> takeFailure(Operation operation, int recordIndex = 0);
    int indexOf(const QString& identifier) const;
    void play(const QString& identifier, QList<VpnStatus> steps);
    void playStep(const QString& identifier, QList<VpnStatus> steps, int index, quint64 generation);
    void apply(const QString& identifier, VpnStatus status);

    QList<VpnManagerRecord> m_records;
    int m_unreadableRecords = 0;
    QHash<QString, Session> m_sessions;
    QMap<Operation, std::deque<VpnError>> m_failures;
    QMap<Operation, int> m_calls;
    QList<VpnStatus> m_startSequence;
    std::deque<QList<VpnStatus>> m_queuedStartSequences;
    QList<VpnStatus> m_stopSequence;
    int m_stepInterval = 0;
    MessageHandler m_messageHandler;
    std::deque<std::optional<QByteArray>> m_queuedReplies;
    QList<StartCall> m_startCalls;
    QList<QString> m_stopCalls;
    QList<SentMessage> m_sentMessages;
};

} // namespace platform::vpn
