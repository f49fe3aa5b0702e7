#pragma once

#include "platform/SystemExtension.h"

#include <QStringList>
#include <deque>
#include <optional>
#include <variant>

namespace platform {

// Activation outcomes for tests, played in order per request: an approval question first when
// asked for, then the queued end; without one queued a request finishes as completed.
class ScriptedSystemExtension : public SystemExtension {
public:
    struct Outcome {
        bool needsUserApproval = false;
        // Finished with the result, or failed with the description.
        std::variant<SystemExtensionResult, QString> end = SystemExtensionResult::completed;
    };

    void submitActivationRequest(const QString& extensionIdentifier,
                                 SystemExtensionDelegate* delegate) override;

    void queueOutcome(Outcome outcome) { m_outcomes.push_back(std::move(outcome)); }
    QStringList submittedIdentifiers() const { return m_submitted; }

private:
    std::deque<Outcome> m_outcomes;
    QStringList m_submitted;
};

} // namespace platform
