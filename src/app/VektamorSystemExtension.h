#pragma once

#include "app/StorePorts.h"

// Asks for the tunnel extension once per launch and reports its outcome: a log line, and for a
// failure an alert, never two alerts at once. On this platform there is no approval step and no
// rule about where the application lives.
class VektamorSystemExtension {
public:
    VektamorSystemExtension(StoreExtensionActivator& activator, StoreAlertPresenter* alerts);

    void activate();
    bool alertShown() const { return m_alerted; }

private:
    void handle(const StoreExtensionActivator::Result& result);
    void showAlert(const QString& title, const QString& message);

    StoreExtensionActivator& m_activator;
    StoreAlertPresenter* m_alerts;
    bool m_alerted = false;
};
