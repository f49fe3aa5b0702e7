#pragma once

#include "platform/SystemExtension.h"

namespace platform {

// On Linux the tunnel extension is a program the VPN layer starts, with nothing to approve: an
// activation finishes when that program is installed (beside the application, or named by
// $VEKTAMOR_TUNNEL_EXTENSION) and fails with the place it was looked for otherwise.
class LinuxSystemExtension : public SystemExtension {
public:
    // Empty: the VPN layer's own lookup, made at each request.
    explicit LinuxSystemExtension(QString extensionPath = {});
    void submitActivationRequest(const QString& extensionIdentifier,
                                 SystemExtensionDelegate* delegate) override;

private:
    QString m_extensionPath;
};

} // namespace platform
