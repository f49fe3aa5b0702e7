#pragma once

#include <QList>
#include <QProcess>
#include <QSet>
#include <QSslCertificate>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <memory>
#include <optional>

class PinnedSession;

// A pinned session for `localhost` that trusts only `anchors` and pins `pins`, installed as the
// panel client's shared one.
std::shared_ptr<PinnedSession> installLocalhostSession(const QSet<QString>& pins,
                                                       const QList<QSslCertificate>& anchors);

// The real panel stub in a fresh state folder on a free loopback port. Stopped when destroyed.
class PanelStubRunner {
public:
    // `arguments` go to every start after the state folder and port.
    explicit PanelStubRunner(QString program, QStringList arguments = {});
    ~PanelStubRunner();
    PanelStubRunner(const PanelStubRunner&) = delete;
    PanelStubRunner& operator=(const PanelStubRunner&) = delete;

    // Starts it and waits until it serves; nothing on success, else what went wrong.
    std::optional<QString> start();
    // Stops it as the session ending would (SIGTERM) and waits for it to end; true when it has.
    bool stop();
    // Kills it (SIGKILL: no clean-up of its own) and waits for it to end; true when it has.
    bool kill();
    qint64 processId() const { return m_stub.processId(); }

    quint16 port() const { return m_port; }
    // The SPKI pin of its key, as it prints it.
    const QString& pin() const { return m_pin; }
    // What the stub printed on its last start, to the line with its address.
    const QString& startOutput() const { return m_startOutput; }
    QString stateFolder() const { return m_state.path(); }
    QString statePath(const QString& name) const { return m_state.filePath(name); }
    QList<QSslCertificate> caCertificates() const;

private:
    QString m_program;
    QStringList m_arguments;
    QTemporaryDir m_state;
    QProcess m_stub;
    quint16 m_port = 0;
    QString m_pin;
    QString m_startOutput;
};
