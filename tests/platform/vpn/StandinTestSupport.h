#pragma once

#include "common/ScopedEnv.h"
#include "platform/vpn/VpnBackend.h"

#include <QByteArray>
#include <QString>
#include <QTemporaryDir>
#include <optional>
#include <unistd.h>

namespace standintest {

inline QString keyText(char fill) {
    // 32 bytes of one fill value in base64, the form of the conf text's keys. Different fill
    // values give the private key and the peer's public key.
    return QString::fromLatin1(QByteArray(32, fill).toBase64());
}

// An [Interface] and a single [Peer] whose Endpoint is the argument; every other value is fixed.
inline QString confText(const QString& endpoint = QStringLiteral("198.51.100.7:51820")) {
    return QStringLiteral(
               "[Interface]\nPrivateKey = %1\nAddress = 10.8.0.2/32\nDNS = 1.1.1.1\n\n"
               "[Peer]\nPublicKey = %2\nAllowedIPs = 0.0.0.0/0\nEndpoint = %3\nPersistentKeepalive = 25\n")
        .arg(keyText('\x11'), keyText('\x22'), endpoint);
}

inline platform::vpn::TunnelProviderProtocol protocolFor(const QString& conf,
                                                         QVariant uid = qlonglong(::getuid())) {
    platform::vpn::TunnelProviderProtocol protocol;
    protocol.providerBundleIdentifier = QStringLiteral("com.vektamor.client.tunnel");
    protocol.providerConfiguration = {{QStringLiteral("ConfText"), conf}, {QStringLiteral("UID"), uid}};
    protocol.serverAddress = QStringLiteral("198.51.100.7:51820");
    return protocol;
}

} // namespace standintest
