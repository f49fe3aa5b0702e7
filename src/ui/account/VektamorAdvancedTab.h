#pragma once

#include "tunnel/TunnelStatus.h"

#include <QPointer>
#include <QString>
#include <QWidget>
#include <array>
#include <vector>

class QAbstractButton;
class QLabel;
class QPushButton;
class VektamorSpeedTestCard;
class VektamorStore;
struct VektamorSettingsServices;

namespace advancedtab {

// A switch of the tab and the store setting it is bound to, both ways.
struct Toggle {
    const char* objectName;
    QString label;       // English
    QString explanation; // English; empty for none
    bool (VektamorStore::*get)() const;
    void (VektamorStore::*set)(bool);
};

// The protection card's four switches, in order.
const std::array<Toggle, 4>& protectionToggles();
// Pelorin routing, in its own card.
const Toggle& pelorinToggle();

bool runDiagnosticsEnabled(TunnelStatus status);

// A switch's explanation (English): on a desktop without a tray, none promises a tray icon.
QString explanation(const Toggle& toggle, bool trayAvailable);

} // namespace advancedtab

// The "Advanced" tab: protection switches, Pelorin routing, the Local sites card, the speed test,
// the way into diagnostics and the language. Every control shows the store's value and writes it.
class VektamorAdvancedTab : public QWidget {
    Q_OBJECT
public:
    VektamorAdvancedTab(VektamorStore& store, const VektamorSettingsServices& services,
                        QWidget* parent = nullptr);

    VektamorSpeedTestCard* speedTestCard() const { return m_speedTest; }

private:
    // Writes a switch's new position to its store setting.
    void write(std::size_t index);
    void refresh();
    void retranslate();

    VektamorStore& m_store;
    // Whether the desktop shows a tray icon, asked once.
    bool m_trayAvailable;
    struct BoundToggle {
        const advancedtab::Toggle* toggle;
        QAbstractButton* button;
        QLabel* explanation;
    };
    std::vector<BoundToggle> m_toggles;
    std::vector<std::pair<QLabel*, QString>> m_titles;
    QPointer<QWidget> m_orderlessCard;
    VektamorSpeedTestCard* m_speedTest = nullptr;
    QLabel* m_diagnosticsText = nullptr;
    QAbstractButton* m_runDiagnostics = nullptr;
    QPushButton* m_english = nullptr;
    QPushButton* m_estonian = nullptr;
};
