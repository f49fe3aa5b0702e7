/*
 * Runs the panel stub for tests and sets up a client session that trusts it. start() first runs
 * the stub with --print-pin to read the pin of its key. It then launches the stub and reads
 * standard error until the address banner appears, keeping the reported port so that a later start
 * binds the same one. installLocalhostSession builds a pinning policy for localhost that ignores
 * system certificates and installs it as the shared session. The destructor calls stop(), so a
 * runner going out of scope never leaves the stub running.
 */
#include "common/PanelStubRunner.h"

#include "common/EventLoopWait.h"
#include "panel/VektamorPinning.h"

#include <QRegularExpression>

std::shared_ptr<PinnedSession> installLocalhostSession(const QSet<QString>& pins,
                                                       const QList<QSslCertificate>& anchors) {
    PinningPolicy policy;
    policy.pinnedDomain = QStringLiteral("localhost");
    policy.pins = pins;
    policy.extraTrustAnchors = anchors;
    // With system certificates off, only `anchors`, for example the stub's caCertificates(), can
    // validate the stub.
    policy.trustSystemCertificates = false;
    auto session = std::make_shared<PinnedSession>(policy);
    PinnedSession::setSharedForTesting(session);
    return session;
}

PanelStubRunner::PanelStubRunner(QString program, QStringList arguments)
    : m_program(std::move(program)), m_arguments(std::move(arguments)) {}

PanelStubRunner::~PanelStubRunner() {
    stop();
}

// Sends SIGTERM and allows the failsafe time, then SIGKILL with five more seconds. It returns true
// at once when nothing is running.
bool PanelStubRunner::stop() {
    if (m_stub.state() == QProcess::NotRunning)
        return true;
    m_stub.terminate();
    if (m_stub.waitForFinished(testsupport::kFailsafeMs))
        return true;
    m_stub.kill();
    return m_stub.waitForFinished(5000);
}

bool PanelStubRunner::kill() {
    if (m_stub.state() == QProcess::NotRunning)
        return true;
    m_stub.kill();
    return m_stub.waitForFinished(testsupport::kFailsafeMs);
}

std::optional<QString> PanelStubRunner::start() {
    if (!m_state.isValid())
        return QStringLiteral("no state folder");
    QProcess printPin;
    printPin.start(m_program, {"--state", m_state.path(), "--print-pin"});
    if (!printPin.waitForFinished(testsupport::kFailsafeMs))
        return QStringLiteral("--print-pin did not finish");
    m_pin = QString::fromLatin1(printPin.readAllStandardOutput().trimmed());
    // Any other length is reported together with the printed text, so a bad output is visible in
    // the failure.
    if (m_pin.size() != 44)
        return QStringLiteral("unexpected pin: ") + m_pin;

    // The banner comes on standard error, so waitForReadyRead and the read below must watch that
    // channel.
    m_stub.setReadChannel(QProcess::StandardError);
    // The first start lets the stub take a free port itself (a port looked up here could be taken
    // by anything else before the stub binds it); a restart asks for the same port again.
    m_stub.start(m_program,
                 QStringList{"--state", m_state.path(), "--port", QString::number(m_port)} + m_arguments);
    if (!m_stub.waitForStarted(testsupport::kFailsafeMs))
        return QStringLiteral("the stub did not start");
    // Ready once it prints its address.
    static const QRegularExpression address(QStringLiteral("https://localhost:(\\d+) "));
    QByteArray banner;
    QRegularExpressionMatch match;
    // The match runs over everything gathered so far, so a banner split across reads still
    // matches. The loop ends on a match, or when no output arrives within the failsafe time, which
    // also covers the stub exiting.
    while (!(match = address.match(QString::fromLocal8Bit(banner))).hasMatch() &&
           m_stub.waitForReadyRead(testsupport::kFailsafeMs))
        banner += m_stub.readAllStandardError();
    m_startOutput = QString::fromLocal8Bit(banner);
    if (!match.hasMatch())
        return m_startOutput;
    m_port = static_cast<quint16>(match.captured(1).toUInt());
    return std::nullopt;
}

QList<QSslCertificate> PanelStubRunner::caCertificates() const {
    // Reads ca.pem from the stub's state folder; an absent file gives an empty list.
    return QSslCertificate::fromPath(m_state.filePath("ca.pem"));
}
