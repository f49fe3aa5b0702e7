/*
 * Imitates a VPN backend in memory: records live in an ordered list and sessions in a hash keyed
 * by identifier, and each operation first consumes any failure queued for it through takeFailure.
 * Accepted starts and stops play status sequences, one step per single-shot timer. Every play or
 * silent status change bumps the session's generation, and a pending step whose generation no
 * longer matches is dropped. Record changes hand their completion and configurationChanged to
 * deliver, guarded by a QPointer in case the backend is gone by then.
 */
#include "platform/vpn/ScriptedVpnBackend.h"

#include "platform/vpn/VpnPreferencesStore.h"
#include "platform/vpn/VpnRecordCodec.h"

#include <QPointer>
#include <QTimer>

namespace platform::vpn {

namespace {

// Reported both for a call about an identifier with no stored record and for a start whose record
// is missing.
VpnError noSuchRecord() {
    return VpnError::vpn(VpnErrorCode::configurationInvalid);
}

} // namespace

ScriptedVpnBackend::ScriptedVpnBackend(QObject* parent)
    : VpnBackend(parent), m_startSequence{VpnStatus::connecting, VpnStatus::connected},
      m_stopSequence{VpnStatus::disconnecting, VpnStatus::disconnected} {}

ScriptedVpnBackend::~ScriptedVpnBackend() = default;

void ScriptedVpnBackend::failNext(Operation operation, VpnError error, int times) {
    for (int i = 0; i < times; ++i)
        m_failures[operation].push_back(error);
}

int ScriptedVpnBackend::pendingFailures(Operation operation) const {
    return static_cast<int>(m_failures.value(operation).size());
}

int ScriptedVpnBackend::callCount(Operation operation) const {
    return m_calls.value(operation);
}

std::optional<VpnError> ScriptedVpnBackend::takeFailure(Operation operation, int recordIndex) {
    // The call is counted before any outcome, so failing calls show in callCount too.
    m_calls[operation] += 1;
    auto it = m_failures.find(operation);
    // A queued failure wins over the missing-record check; only load and remove pass a real index,
    // and every other operation uses the default 0, so it never gets the missing-record error
    // here.
    if (it == m_failures.end() || it->empty())
        return recordIndex < 0 ? std::optional(noSuchRecord()) : std::nullopt;
    VpnError error = it->front();
    it->pop_front();
    return error;
}

void ScriptedVpnBackend::setStartSequence(QList<VpnStatus> sequence) {
    m_startSequence = std::move(sequence);
}

void ScriptedVpnBackend::queueStartSequence(QList<VpnStatus> sequence) {
    m_queuedStartSequences.push_back(std::move(sequence));
}

void ScriptedVpnBackend::setStopSequence(QList<VpnStatus> sequence) {
    m_stopSequence = std::move(sequence);
}

void ScriptedVpnBackend::setStepInterval(int milliseconds) {
    m_stepInterval = qMax(0, milliseconds);
}

void ScriptedVpnBackend::setStatus(const QString& identifier, VpnStatus status) {
    play(identifier, {status});
}

void ScriptedVpnBackend::setStatusSilently(const QString& identifier, VpnStatus status) {
    Session& session = m_sessions[identifier];
    // Bumping the generation cancels a sequence still playing, so its later steps cannot overwrite
    // this status.
    session.generation += 1;
    session.status = status;
    // Any status other than connected clears the date here, reasserting included.
    session.connectedDate =
        status == VpnStatus::connected ? std::optional(QDateTime::currentDateTimeUtc()) : std::nullopt;
}

void ScriptedVpnBackend::setMessageHandler(MessageHandler handler) {
    m_messageHandler = std::move(handler);
}

void ScriptedVpnBackend::queueReply(std::optional<QByteArray> reply) {
    m_queuedReplies.push_back(std::move(reply));
}

QList<VpnManagerRecord> ScriptedVpnBackend::records() const {
    return m_records;
}

void ScriptedVpnBackend::setRecords(QList<VpnManagerRecord> records) {
    m_records.clear();
    for (auto& record : records) {
        if (record.identifier.isEmpty())
            record.identifier = VpnPreferencesStore::newIdentifier();
        m_records.append(normalizedVpnRecord(record));
    }
}

void ScriptedVpnBackend::changeRecordOutside(VpnManagerRecord record) {
    if (record.identifier.isEmpty())
        record.identifier = VpnPreferencesStore::newIdentifier();
    const int index = indexOf(record.identifier);
    // An outside change of a record at revision 3 stores it at 4; an unknown identifier starts at
    // 1.
    record.revision = index >= 0 ? m_records[index].revision + 1 : 1;
    record = normalizedVpnRecord(record);
    if (index >= 0)
        m_records[index] = record;
    else
        m_records.append(record);
    QPointer self(this);
    deliver([self] {
        if (self)
            emit self->configurationChanged();
    });
}

void ScriptedVpnBackend::removeRecordOutside(const QString& identifier) {
    const int index = indexOf(identifier);
    if (index < 0)
        return;
    m_records.removeAt(index);
    QPointer self(this);
    deliver([self] {
        if (self)
            emit self->configurationChanged();
    });
}

int ScriptedVpnBackend::indexOf(const QString& identifier) const {
    for (int i = 0; i < m_records.size(); ++i) {
        if (m_records[i].identifier == identifier)
            return i;
    }
    return -1;
}

void ScriptedVpnBackend::loadAll(RecordsCompletion completion) {
    if (auto error = takeFailure(Operation::loadAll)) {
        complete(std::move(completion), *error);
        return;
    }
    complete(std::move(completion), m_records);
}

void ScriptedVpnBackend::save(const VpnManagerRecord& record, RecordCompletion completion) {
    if (auto error = takeFailure(Operation::save)) {
        complete(std::move(completion), *error);
        return;
    }
    VpnManagerRecord stored = normalizedVpnRecord(record);
    // An empty identifier means a record never saved: index stays -1, so it is appended with a
    // fresh identifier and revision 1.
    const int index = stored.identifier.isEmpty() ? -1 : indexOf(stored.identifier);
    if (stored.identifier.isEmpty())
        stored.identifier = VpnPreferencesStore::newIdentifier();
    // Saving a removed manager stores it again, as a new record under its old identifier.
    stored.revision = index >= 0 ? m_records[index].revision + 1 : 1;
    // createdMs comes from the caller's record; only a zero is replaced by the current time, also
    // when overwriting.
    if (stored.createdMs == 0)
        stored.createdMs = QDateTime::currentMSecsSinceEpoch();
    if (index >= 0)
        m_records[index] = stored;
    else
        m_records.append(stored);
    QPointer self(this);
    // The completion gets the stored copy, with its final identifier, revision and createdMs, even
    // if the backend was destroyed meanwhile; only the signal needs the backend alive.
    deliver([self, completion = std::move(completion), stored] {
        completion(stored);
        if (self)
            emit self->configurationChanged();
    });
}

void ScriptedVpnBackend::load(const QString& identifier, RecordCompletion completion) {
    const int index = indexOf(identifier);
    if (auto error = takeFailure(Operation::load, index)) {
        complete(std::move(completion), *error);
        return;
    }
    // Reached only with index >= 0: takeFailure returns an error whenever the index is -1.
    complete(std::move(completion), m_records[index]);
}

void ScriptedVpnBackend::remove(const QString& identifier, ErrorCompletion completion) {
    const int index = indexOf(identifier);
    if (auto error = takeFailure(Operation::remove, index)) {
        complete(std::move(completion), *error);
        return;
    }
    m_records.removeAt(index);
    auto session = m_sessions.find(identifier);
    // Taken before the session is erased: afterwards status() reports invalid, and statusChanged
    // is only sent when the session was in a running state.
    const bool wasRunning = session != m_sessions.end() && session->status != VpnStatus::disconnected &&
                            session->status != VpnStatus::invalid;
    m_sessions.remove(identifier);
    QPointer self(this);
    deliver([self, completion = std::move(completion), identifier, wasRunning] {
        completion(std::nullopt);
        if (!self)
            return;
        if (wasRunning)
            emit self->statusChanged(identifier);
        emit self->configurationChanged();
    });
}

VpnStatus ScriptedVpnBackend::status(const QString& identifier) const {
    auto it = m_sessions.constFind(identifier);
    if (it != m_sessions.constEnd())
        return it->status;
    // A session entry wins; without one, a stored record reads as disconnected and an unknown
    // identifier as invalid.
    return indexOf(identifier) >= 0 ? VpnStatus::disconnected : VpnStatus::invalid;
}

std::optional<QDateTime> ScriptedVpnBackend::connectedDate(const QString& identifier) const {
    auto it = m_sessions.constFind(identifier);
    return it != m_sessions.constEnd() ? it->connectedDate : std::nullopt;
}

std::optional<VpnError> ScriptedVpnBackend::startTunnel(const VpnManagerRecord& record,
                                                        const QVariantMap& options) {
    if (auto error = takeFailure(Operation::start))
        return error;
    const int index = indexOf(record.identifier);
    if (index < 0)
        return noSuchRecord();
    const VpnManagerRecord& stored = m_records[index];
    // The start is only logged in startCalls once the scripted failure, the record lookup and
    // startRefusal have all let it through.
    if (auto refusal = startRefusal(record, stored))
        return refusal;
    m_startCalls.append({record.identifier, options, stored});
    QList<VpnStatus> steps = m_startSequence;
    // A queued sequence is used once and takes precedence over m_startSequence; with {connected}
    // queued, the steps become {connecting, connected} below, and an empty sequence becomes
    // {connecting}.
    if (!m_queuedStartSequences.empty()) {
        steps = m_queuedStartSequences.front();
        m_queuedStartSequences.pop_front();
    }
    // An accepted start is connecting at once, as with the real system; the first step reports
    // it, so a sequence that begins with connecting is not reported twice.
    if (steps.isEmpty() || steps.front() != VpnStatus::connecting)
        steps.prepend(VpnStatus::connecting);
    // Set silently so that status() reads connecting as soon as this call returns, before the
    // first step is reported.
    setStatusSilently(record.identifier, VpnStatus::connecting);
    play(record.identifier, steps);
    return std::nullopt;
}

void ScriptedVpnBackend::stopTunnel(const QString& identifier) {
    // Logged even when nothing runs; a disconnected or invalid session plays no stop sequence and
    // reports nothing.
    m_stopCalls.append(identifier);
    const VpnStatus current = status(identifier);
    if (current == VpnStatus::disconnected || current == VpnStatus::invalid)
        return;
    play(identifier, m_stopSequence);
}

std::optional<VpnError> ScriptedVpnBackend::sendProviderMessage(const QString& identifier,
                                                                const QByteArray& message,
                                                                ReplyHandler reply) {
    if (auto error = takeFailure(Operation::sendMessage))
        return error;
    // Whether the session accepts messages is left to isRunning; a refused send is not logged in
    // m_sentMessages.
    if (!isRunning(status(identifier)))
        return VpnError::vpn(VpnErrorCode::connectionFailed);
    m_sentMessages.append({identifier, message});
    std::optional<QByteArray> answer;
    // A queued reply is used before the handler even when a handler is set; with neither, answer
    // stays empty and the reply handler still gets it.
    if (!m_queuedReplies.empty()) {
        answer = m_queuedReplies.front();
        m_queuedReplies.pop_front();
    } else if (m_messageHandler) {
        answer = m_messageHandler(identifier, message);
    }
    complete(std::move(reply), answer);
    return std::nullopt;
}

void ScriptedVpnBackend::play(const QString& identifier, QList<VpnStatus> steps) {
    // operator[] creates a disconnected session for an identifier seen for the first time.
    Session& session = m_sessions[identifier];
    session.generation += 1;
    playStep(identifier, std::move(steps), 0, session.generation);
}

void ScriptedVpnBackend::playStep(const QString& identifier, QList<VpnStatus> steps, int index,
                                  quint64 generation) {
    if (index >= steps.size())
        return;
    // The timer is tied to this object, so pending steps are dropped if the backend is destroyed;
    // each scheduled step carries its own copy of the list.
    QTimer::singleShot(m_stepInterval, this, [this, identifier, steps = std::move(steps), index, generation] {
        auto it = m_sessions.find(identifier);
        // A removed session or a newer play, which bumped the generation, drops this step and all
        // after it.
        if (it == m_sessions.end() || it->generation != generation)
            return;
        apply(identifier, steps[index]);
        // The next step is only scheduled once this one has been applied and reported, so steps
        // keep their order even with a zero interval.
        playStep(identifier, steps, index + 1, generation);
    });
}

void ScriptedVpnBackend::apply(const QString& identifier, VpnStatus status) {
    Session& session = m_sessions[identifier];
    session.status = status;
    // The connected date survives a repeated connected and a reasserting step, so connected at T,
    // then reasserting, then connected keeps T; any other status clears it.
    if (status == VpnStatus::connected) {
        if (!session.connectedDate)
            session.connectedDate = QDateTime::currentDateTimeUtc();
    } else if (status != VpnStatus::reasserting) {
        session.connectedDate.reset();
    }
    emit statusChanged(identifier);
}

} // namespace platform::vpn
