/*
 * Builds VpnError values and renders them for logs, and reads a variant as an unsigned 32-bit
 * number. Every factory goes through the private constructor; writeFailed adds the system error
 * number afterwards.
 */
#include "platform/vpn/VpnTypes.h"

#include <limits>

namespace platform::vpn {

VpnError VpnError::vpn(VpnErrorCode code, QString description) {
    return VpnError(true, static_cast<int>(code), std::move(description));
}

VpnError VpnError::vpnRaw(int code, QString description) {
    return VpnError(true, code, std::move(description));
}

VpnError VpnError::other(QString description) {
    return VpnError(false, 0, std::move(description));
}

VpnError VpnError::writeFailed(QString description, int osError) {
    VpnError error = vpn(VpnErrorCode::configurationReadWriteFailed, std::move(description));
    error.m_osError = osError;
    return error;
}

std::optional<VpnErrorCode> VpnError::vpnCode() const {
    // Codes outside 1 to 6, as vpnRaw may give, return nothing while code() still reports them;
    // vpnRaw(9) has no vpnCode.
    if (!m_vpnDomain || m_code < 1 || m_code > 6)
        return std::nullopt;
    return static_cast<VpnErrorCode>(m_code);
}

QString VpnError::toString() const {
    if (!m_vpnDomain)
        return m_description.isEmpty() ? QStringLiteral("Error") : m_description;
    // vpn(configurationReadWriteFailed, "disk full") gives "VPN error 5 (disk full)".
    QString text = QStringLiteral("VPN error %1").arg(m_code);
    if (!m_description.isEmpty())
        text += QStringLiteral(" (%1)").arg(m_description);
    return text;
}

std::optional<quint32> asUInt32(const QVariant& value) {
    switch (value.typeId()) {
    case QMetaType::Int:
    case QMetaType::Long:
    case QMetaType::LongLong:
    case QMetaType::Short: {
        const qlonglong n = value.toLongLong();
        // Signed integers must lie in 0 to 4294967295: -1 and 4294967296 both give nothing.
        if (n < 0 || n > std::numeric_limits<quint32>::max())
            return std::nullopt;
        return static_cast<quint32>(n);
    }
    case QMetaType::UInt:
    case QMetaType::ULong:
    case QMetaType::ULongLong:
    case QMetaType::UShort: {
        const qulonglong n = value.toULongLong();
        if (n > std::numeric_limits<quint32>::max())
            return std::nullopt;
        return static_cast<quint32>(n);
    }
    default:
        return std::nullopt;
    }
}

} // namespace platform::vpn
