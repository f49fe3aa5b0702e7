/*
 * Answers activation requests for the tunnel extension by checking for its program on disk, at the
 * path given to the constructor or else the one the VPN layer looks up. It then tells the delegate
 * that the request finished, or that it failed with a message naming that path.
 */
#include "platform/LinuxSystemExtension.h"

#include "platform/vpn/TunnelExtension.h"

#include <QMetaObject>

namespace platform {

LinuxSystemExtension::LinuxSystemExtension(QString extensionPath)
    : m_extensionPath(std::move(extensionPath)) {}

void LinuxSystemExtension::submitActivationRequest(const QString& extensionIdentifier,
                                                   SystemExtensionDelegate* delegate) {
    Q_UNUSED(extensionIdentifier) // one extension, whatever the application calls it
    if (!delegate)
        return;
    // This only picks the message: true when no path was given to the constructor and the variable
    // is set.
    const bool named =
        m_extensionPath.isEmpty() && !qEnvironmentVariable("VEKTAMOR_TUNNEL_EXTENSION").isEmpty();
    const QString path = m_extensionPath.isEmpty() ? vpn::tunnelExtensionPath() : m_extensionPath;
    if (vpn::isTunnelExtensionInstalled(path)) {
        // Queued, so the delegate hears the result from the event loop after this call returns,
        // never within it.
        QMetaObject::invokeMethod(
            delegate, [delegate] { delegate->requestDidFinish(SystemExtensionResult::completed); },
            Qt::QueuedConnection);
        return;
    }
    const QString description =
        named ? QStringLiteral("The tunnel extension named by VEKTAMOR_TUNNEL_EXTENSION cannot be run: %1 "
                               "is not an executable file.")
                    .arg(path)
              : QStringLiteral("The tunnel extension is not installed: %1 is not an executable file. "
                               "Install vektamor-tunnel-standin beside Vektamor, or name it in "
                               "VEKTAMOR_TUNNEL_EXTENSION.")
                    .arg(path);
    QMetaObject::invokeMethod(
        delegate, [delegate, description] { delegate->requestDidFail(description); }, Qt::QueuedConnection);
}

} // namespace platform
