/*
 * Pure helpers in the diagnostics namespace turn a list of DiagnosticsCheck into the summary,
 * rows, report lines and button states the sheet shows. VektamorDiagnostics holds one run's state.
 * run asks the store for a run task, whose per-check callback fills m_checks by index, and the
 * task's finish clears m_running. m_runId tags each run, so late check results, finish calls or
 * report answers from a replaced run are dropped. sendReport works only on a finished run that has
 * checks, and every state change is announced through changed.
 */
#include "ui/account/VektamorDiagnostics.h"

#include "app/TaskHandle.h"
#include "app/VektamorStore.h"
#include "config/Translate.h"

#include <QPointer>

#include <algorithm>

namespace diagnostics {

Summary summary(const std::vector<DiagnosticsCheck>& checks, bool running) {
    // No summary while measuring or before any check exists. Only an explicit ok == false counts
    // as a failure. Example: outcomes {true, none} give allPassed, and {true, false} give
    // problemsFound.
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
        // Only ok == true writes "ok"; a check with no outcome yet is reported as "fail".
        lines.append(shownTitle(check) + QStringLiteral(": ") +
                     (check.ok == true ? QStringLiteral("ok") : QStringLiteral("fail")) + u' ' +
                     shownDetail(check));
    }
    return lines;
}

std::vector<Row> rows(const std::vector<DiagnosticsCheck>& checks) {
    std::vector<Row> out;
    out.reserve(checks.size());
    for (const DiagnosticsCheck& check : checks)
        out.push_back({check.ok, shownTitle(check), shownDetail(check)});
    return out;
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
    // Example: not sending, result "Report sent…", sendFailed false gives disabled. The same with
    // sendFailed true gives enabled, so a failed send can be retried.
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
    // Cancelling here stops the run's probes. The callbacks already handed to the store hold a
    // QPointer, so they do nothing once this object is gone.
    if (m_runTask)
        m_runTask->cancel();
}

void VektamorDiagnostics::run() {
    if (m_running)
        return;
    // A new id makes every pending callback of the previous run and of its report ignore itself.
    ++m_runId;
    // A send of an earlier run may still be under way; its answer belongs to that run.
    m_sending = false;
    m_sendResult.reset();
    m_running = true;
    // A placeholder first row shown until the store reports check 0, which then replaces it in
    // setCheck.
    m_checks = {diagnostics::measuring(QStringLiteral("Internet"), /*ownTitle=*/true)};
    emit changed();
    QPointer<VektamorDiagnostics> self(this);
    const quint64 runId = m_runId;
    m_runTask = m_store.requestDiagnosticsRun(m_probes, m_panelHost,
                                              [self](std::size_t index, DiagnosticsCheck check) {
                                                  if (self)
                                                      self->setCheck(index, std::move(check));
                                              });
    // The run ends when its task does, also when the store stops it (its session ending).
    m_runTask->onFinished([self, runId] {
        // A task that was stopped, or that finishes after a newer run started, must not clear the
        // running flag of the current run.
        if (!self || self->m_runId != runId || !self->m_running)
            return;
        self->m_running = false;
        emit self->changed();
    });
}

void VektamorDiagnostics::stop() {
    if (!m_running)
        return;
    // After this, the task's finish callback sees m_running false and does nothing.
    if (m_runTask)
        m_runTask->cancel();
    m_running = false;
    emit changed();
}

void VektamorDiagnostics::setCheck(std::size_t index, DiagnosticsCheck check) {
    // An index within range replaces a row (the placeholder, or an earlier result for that check).
    // Any other index appends at the end. Example: with one row, index 3 becomes row 1.
    if (index < m_checks.size())
        m_checks[index] = std::move(check);
    else
        m_checks.push_back(std::move(check));
    emit changed();
}

void VektamorDiagnostics::sendReport() {
    // Reports need a finished run with results and only one send at a time. The send button's
    // enabled state in sendEnabled adds the once-per-run rule.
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
