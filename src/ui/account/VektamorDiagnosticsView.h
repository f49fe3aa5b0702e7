#pragma once

#include "ui/account/VektamorDiagnostics.h"
#include "ui/common/SheetRouter.h"

#include <QWidget>
#include <vector>

class QAbstractButton;
class QLabel;
class QPushButton;
class QVBoxLayout;
class VektamorStore;

namespace platform {
class Probes;
}

// The diagnostics sheet: it runs the checks when it first comes on screen, shows one row per check
// and a summary, and lets a signed-in user send the results to support. Closing it stops the run.
class VektamorDiagnosticsView : public QWidget {
    Q_OBJECT
public:
    // `panelHost` is the account panel's host name, probed on port 443.
    VektamorDiagnosticsView(VektamorStore& store, platform::Probes& probes, QString panelHost,
                            QWidget* parent = nullptr);
    ~VektamorDiagnosticsView() override;

    VektamorDiagnostics& diagnostics() const { return *m_diagnostics; }

signals:
    // "Close" was pressed.
    void dismissRequested();

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void refresh();
    void retranslate();

    VektamorStore& m_store;
    VektamorDiagnostics* m_diagnostics;
    bool m_started = false;
    std::vector<diagnostics::Row> m_shownRows;
    QLabel* m_title = nullptr;
    QAbstractButton* m_close = nullptr;
    QLabel* m_summary = nullptr;
    QVBoxLayout* m_rows = nullptr;
    QWidget* m_report = nullptr;
    QAbstractButton* m_send = nullptr;
    QLabel* m_sendResult = nullptr;
    QPushButton* m_run = nullptr;
};

// The account panel's host name, which the "Vektamor servers" check probes on port 443.
QString diagnosticsPanelHost();

// The sheet router's factory for the diagnostics view; "Close" dismisses the sheet. `probes` must
// outlive the router.
SheetRouter::Factory diagnosticsSheetFactory(platform::Probes& probes,
                                             QString panelHost = diagnosticsPanelHost());
