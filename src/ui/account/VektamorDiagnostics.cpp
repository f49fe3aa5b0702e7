#include "ui/account/VektamorDiagnostics.h"

#include "app/NetworkProbes.h"
#include "app/TaskHandle.h"
#include "app/VektamorStore.h"
#include "config/Translate.h"
#include "platform/Probes.h"

#include <algorithm>
#include <cmath>

namespace diagnostics {

std::vector<Target> serverTargets(const QList<VektamorNode>& nodes) {
    std::vector<Target> targets;
    for (const VektamorNode& node : nodes) {
        if (!node.publicIp)
            continue;
        const std::optional<qint64> port = node.tcpBridgePort ? node.tcpBridgePort : node.port;
        if (!port)
            continue;
        // The probe clamps the port to 0...65535; keep the value in range of an int on the way.
        targets.push_back(
            {node.name, *node.publicIp, static_cast<int>(std::clamp<qint64>(*port, -1, 65536))});
    }
    return targets;
}

DiagnosticsCheck measuring(const QString& title) {
    DiagnosticsCheck check;
    check.title = title;
    check.detail = QStringLiteral("…");
    return check;
}

DiagnosticsCheck outcome(const QString& title, std::optional<double> milliseconds) {
    DiagnosticsCheck check;
    check.title = title;
    if (milliseconds && std::isfinite(*milliseconds)) {
        check.ok = true;
        check.detail =
            QString::number(static_cast<qint64>(std::trunc(*milliseconds))) + QStringLiteral(" ms");
    } else {
        check.ok = false;
        check.detail = translate(QStringLiteral("Problem"));
    }
    return check;
}

Summary summary(const std::vector<DiagnosticsCheck>& checks, bool running) {
    if (checks.empty() || running)
        return Summary::none;
    const bool failed =
        std::any_of(checks.begin(), checks.end(), [](const DiagnosticsCheck& c) { return c.ok == false; });
    return failed ? Summary::problemsFound : Summary::allPassed;
}

QString summaryText(Summary value) {
    switch (value) {
    case Summary::problemsFound:
        return translate(QStringLiteral("Problems found"));
    case Summary::allPassed:
        return translate(QStringLiteral("All checks passed"));
    case Summary::none:
        break;
    }
    return QString();
}

QStringList reportLines(const std::vector<DiagnosticsCheck>& checks) {
    QStringList lines;
    for (const DiagnosticsCheck& check : checks) {
        lines.append(check.title + QStringLiteral(": ") +
                     (check.ok == true ? QStringLiteral("ok") : QStringLiteral("fail")) + u' ' +
                     check.detail);
    }
    return lines;
}

QString runButtonTitle(bool running, bool noChecks) {
    if (running)
        return translate(QStringLiteral("Measuring"));
    return noChecks ? translate(QStringLiteral("Run diagnostics")) : translate(QStringLiteral("Run again"));
}

bool reportSectionVisible(const std::vector<DiagnosticsCheck>& checks, bool running, bool signedIn) {
    return !checks.empty() && !running && signedIn;
}

bool sendEnabled(bool sending, const std::optional<QString>& sendResult, bool sendFailed) {
    return !sending && !(sendResult && !sendFailed);
}

QString sendButtonTitle(bool sending) {
    return sending ? translate(QStringLiteral("Sending…"))
                   : translate(QStringLiteral("Send report to support"));
}

} // namespace diagnostics

VektamorDiagnostics::VektamorDiagnostics(VektamorStore& store, platform::Probes& probes, QString panelHost,
                                         QObject* parent)
    : QObject(parent), m_store(store), m_probes(probes), m_panelHost(std::move(panelHost)) {}

VektamorDiagnostics::~VektamorDiagnostics() {
    if (m_runTask)
        m_runTask->cancel();
}

void VektamorDiagnostics::run() {
    if (m_running)
        return;
    ++m_runId;
    // A send of an earlier run may still be under way; its answer belongs to that run.
    m_sending = false;
    m_sendResult.reset();
    m_running = true;
    m_checks = {diagnostics::measuring(translate(QStringLiteral("Internet")))};
    emit changed();
    QPointer<VektamorDiagnostics> self(this);
    m_runTask = spawn([self](std::stop_token stop) -> QCoro::Task<void> {
        QCoro::Task<void> checks = runChecks(self, std::move(stop));
        co_await std::move(checks);
    });
}

void VektamorDiagnostics::stop() {
    if (!m_running)
        return;
    if (m_runTask)
        m_runTask->cancel();
    m_running = false;
    emit changed();
}

void VektamorDiagnostics::setCheck(std::size_t index, DiagnosticsCheck check) {
    if (index < m_checks.size())
        m_checks[index] = std::move(check);
    else
        m_checks.push_back(std::move(check));
    emit changed();
}

// The checks one after another. After every probe the run goes on only while it has not been
// stopped: a stop comes from stop() or the destructor, so a stopped run never touches the object.
QCoro::Task<void> VektamorDiagnostics::runChecks(QPointer<VektamorDiagnostics> self, std::stop_token stop) {
    const auto gone = [&] { return !self || stop.stop_requested(); };
    platform::Probes& probes = self->m_probes;

    const QString internetTitle = translate(QStringLiteral("Internet"));
    const std::optional<double> internet = co_await probes.connectivityProbe(connectivityCheckUrl(), stop);
    if (gone())
        co_return;
    self->setCheck(0, diagnostics::outcome(internetTitle, internet));

    const QString panelTitle = translate(QStringLiteral("Vektamor servers"));
    self->setCheck(1, diagnostics::measuring(panelTitle));
    const std::optional<int> panel = co_await probes.tcpConnectMs(self->m_panelHost, 443, stop);
    if (gone())
        co_return;
    self->setCheck(1, diagnostics::outcome(panelTitle, panel ? std::optional<double>(*panel) : std::nullopt));

    // The list as it is now; later syncs do not change this run.
    const std::vector<diagnostics::Target> targets = diagnostics::serverTargets(self->m_store.nodes());
    for (const diagnostics::Target& target : targets) {
        const std::size_t index = self->m_checks.size();
        self->setCheck(index, diagnostics::measuring(target.title));
        const std::optional<int> ms = co_await probes.tcpConnectMs(target.host, target.port, stop);
        if (gone())
            co_return;
        self->setCheck(index,
                       diagnostics::outcome(target.title, ms ? std::optional<double>(*ms) : std::nullopt));
    }
    self->m_running = false;
    emit self->changed();
}

void VektamorDiagnostics::sendReport() {
    if (m_sending || m_running || m_checks.empty())
        return;
    m_sending = true;
    emit changed();
    // Not tied to the view: a report the user asked for is sent even when the sheet closes.
    QPointer<VektamorDiagnostics> self(this);
    m_store.requestDiagnosticsReport(diagnostics::reportLines(m_checks), [self, runId = m_runId](
                                                                             std::optional<QString> failure) {
        // A newer run has replaced the rows this report was made from.
        if (!self || self->m_runId != runId)
            return;
        self->m_sendFailed = failure.has_value();
        self->m_sendResult =
            failure ? *failure : translate(QStringLiteral("Report sent. Support can now see these results."));
        self->m_sending = false;
        emit self->changed();
    });
}
