/*
 * Starts the extension activation through the injected activator and turns its result into a log
 * line, plus an alert for any outcome other than finished. Alerts go through a presenter that may
 * be absent, in which case only the log line is written.
 */
#include "app/VektamorSystemExtension.h"

#include "config/Log.h"
#include "config/Translate.h"

VektamorSystemExtension::VektamorSystemExtension(StoreExtensionActivator& activator,
                                                 StoreAlertPresenter* alerts)
    : m_activator(activator), m_alerts(alerts) {}

void VektamorSystemExtension::activate() {
    // The callback captures this, so the object must outlive the activator's reply.
    m_activator.activate([this](StoreExtensionActivator::Result result) { handle(result); });
}

void VektamorSystemExtension::handle(const StoreExtensionActivator::Result& result) {
    if (result.outcome == StoreExtensionActivator::Outcome::finished) {
        logEvent(LogLevel::info,
                 QStringLiteral("System extension activation finished: ") + QString::number(result.code));
        return;
    }
    logEvent(LogLevel::error, QStringLiteral("System extension activation failed: ") + result.message);
    showAlert(translate(QStringLiteral("The Vektamor VPN could not be installed")), result.message);
}

void VektamorSystemExtension::showAlert(const QString& title, const QString& message) {
    // A second alert while one is open is dropped, not queued.
    if (m_alerted || !m_alerts)
        return;
    // The flag is raised only while the presenter runs, so a nested failure arriving during that
    // call finds it set and is dropped.
    m_alerted = true;
    m_alerts->showAlert(title, message);
    m_alerted = false;
}
