#include "platform/vpn/TunnelExtension.h"

#include <QCoreApplication>
#include <QFileInfo>

namespace platform::vpn {

QString tunnelExtensionPath() {
    const QString overridden = qEnvironmentVariable("VEKTAMOR_TUNNEL_EXTENSION");
    if (!overridden.isEmpty())
        return overridden;
    return QCoreApplication::applicationDirPath() + QStringLiteral("/vektamor-tunnel-standin");
}

bool isTunnelExtensionInstalled(const QString& path) {
    const QFileInfo program(path);
    return program.isFile() && program.isExecutable();
}

} // namespace platform::vpn
