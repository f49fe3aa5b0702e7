#pragma once

#include "app/DiagnosticsChecks.h"
#include "app/TaskHandle.h"

#include <QObject>
#include <QString>
#include <QStringList>
#include <optional>
#include <vector>

class VektamorStore;

namespace platform {
class Probes;
}

namespace diagnostics {

enum class Summary { none, problemsFound, allPassed };
// Shown once a run has ended; a check without an outcome does not count as failed.
Summary summary(const std::vector<DiagnosticsCheck>& checks, bool running);
QString summaryText(Summary summary);

// A check's row as the sheet shows it, in the language chosen now.
struct Row {
    std::optional<bool> ok;
    QString title;
    QString detail;
    bool operator==(const Row&) const = default;
};
std::vector<Row> rows(const std::vector<DiagnosticsCheck>& checks);

// "Title: ok 38 ms" or "Title: fail Problem"; a check still measuring counts as failed.
QStringList reportLines(const std::vector<DiagnosticsCheck>& checks);

QString runButtonTitle(bool running, bool noChecks);
bool reportSectionVisible(const std::vector<DiagnosticsCheck>& checks, bool running, bool signedIn);
// Disabled while sending and after a send that succeeded, so a report goes once per run.
bool sendEnabled(bool sending, const std::optional<QString>& sendResult, bool sendFailed);
QString sendButtonTitle(bool sending);

} // namespace diagnostics

// The checks of the diagnostics sheet and the report to support. A run is the store's task
// (requestDiagnosticsRun); this keeps its rows for the sheet. Destroying the object stops its run
// and the run's probes at once; a report already asked for is still sent, but its answer is shown
// only for the run it was made from.
class VektamorDiagnostics : public QObject {
    Q_OBJECT
public:
    VektamorDiagnostics(VektamorStore& store, platform::Probes& probes, QString panelHost,
                        QObject* parent = nullptr);
    ~VektamorDiagnostics() override;

    const std::vector<DiagnosticsCheck>& checks() const { return m_checks; }
    bool running() const { return m_running; }
    bool sending() const { return m_sending; }
    const std::optional<QString>& sendResult() const { return m_sendResult; }
    bool sendFailed() const { return m_sendFailed; }

    // Starts a run unless one is under way.
    void run();
    // Sends the current checks to support unless a send of this run is under way.
    void sendReport();
    // Ends the run under way; its remaining checks are not made.
    void stop();

signals:
    void changed();

private:
    void setCheck(std::size_t index, DiagnosticsCheck check);

    VektamorStore& m_store;
    platform::Probes& m_probes;
    QString m_panelHost;
    std::vector<DiagnosticsCheck> m_checks;
    bool m_running = false;
    bool m_sending = false;
    std::optional<QString> m_sendResult;
    bool m_sendFailed = false;
    quint64 m_runId = 0;
    TaskPointer m_runTask;
};
