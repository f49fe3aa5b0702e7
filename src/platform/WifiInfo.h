#pragma once

#include <QStringList>

namespace platform {

// The names of the Wi-Fi networks the computer's Wi-Fi interfaces are on.
class WifiInfo {
public:
    virtual ~WifiInfo() = default;
    virtual QStringList currentSSIDs() const = 0;
};

// Asks NetworkManager over the system bus; no names when it is not there.
class NetworkManagerWifiInfo : public WifiInfo {
public:
    QStringList currentSSIDs() const override;
};

// Fixed names, for tests.
class FixedWifiInfo : public WifiInfo {
public:
    explicit FixedWifiInfo(QStringList ssids = {}) : m_ssids(std::move(ssids)) {}
    QStringList currentSSIDs() const override { return m_ssids; }

private:
    QStringList m_ssids;
};

} // namespace platform
