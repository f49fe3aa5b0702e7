#include "platform/vpn/TunnelExtension.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

namespace platform::vpn {

QString tunnelExtensionPath() {
    const QString overridden = qEnvironmentVariable("VEKTAMOR_TUNNEL_EXTENSION");
    // The extension runs in the runtime folder: a relative path means the folder this program was
    // started in, where the one who set the variable stood.
    if (!overridden.isEmpty())
        return QDir::cleanPath(QDir::current().absoluteFilePath(overridden));
    return QCoreApplication::applicationDirPath() + QStringLiteral("/vektamor-tunnel-standin");
}

bool isTunnelExtensionInstalled(const QString& path) {
    const QFileInfo program(path);
    return program.isFile() && program.isExecutable();
}

} // namespace platform::vpn
