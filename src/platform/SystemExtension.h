#pragma once

#include <QObject>
#include <QString>

namespace platform {

enum class SystemExtensionResult {
    completed = 0,
    // The extension works only after the machine restarts.
    willCompleteAfterReboot = 1,
};

// Receives the outcomes of an activation request, on the thread that submitted it and never
// during the submission itself: any number of approval questions, then exactly one of finished or
// failed. Outcomes still queued when the delegate is destroyed are dropped.
class SystemExtensionDelegate : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    // The user must approve the extension in the system's settings before it runs.
    virtual void requestNeedsUserApproval() = 0;
    virtual void requestDidFinish(SystemExtensionResult result) = 0;
    // `description` is the system's own words for the failure, ready to show.
    virtual void requestDidFail(const QString& description) = 0;
};

// Activation of the system extension that runs the tunnels.
class SystemExtension {
public:
    virtual ~SystemExtension() = default;
    virtual void submitActivationRequest(const QString& extensionIdentifier,
                                         SystemExtensionDelegate* delegate) = 0;
};

} // namespace platform
