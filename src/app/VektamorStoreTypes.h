#pragma once

#include "tunnel/TunnelsManagerDelegates.h"

#include <QString>
#include <QtGlobal>
#include <functional>

// The sheets the root view can show.
enum class VektamorSheet { settings, inbox, servers, diagnostics, layout };

// The route the current connection runs on.
struct VektamorConnectedRoute {
    QString key;
    int port = 0;
    QString network;
    QString mode;
    bool operator==(const VektamorConnectedRoute&) const = default;
};

// The store's activation delegate: hands on only the failure's message.
class VektamorActivationRelay final : public TunnelsManagerActivationDelegate {
public:
    std::function<void(const QString&)> onError;

    void activationAttemptFailed(TunnelContainer*, const ActivationAttemptError& error) override {
        if (onError)
            onError(error.alertText().message);
    }
    void activationAttemptSucceeded(TunnelContainer*) override {}
    void activationFailed(TunnelContainer*, const ActivationError& error) override {
        if (onError)
            onError(error.alertText().message);
    }
    void activationSucceeded(TunnelContainer*) override {}
};

// Orders the replies of one kind of request: a reply to a request sent before the last applied
// one is stale and dropped.
class ReplyOrder {
public:
    quint64 next() { return ++m_issued; }
    bool isStale(quint64 ticket) const { return ticket < m_applied; }
    bool accept(quint64 ticket) {
        if (ticket < m_applied)
            return false;
        m_applied = ticket;
        return true;
    }

private:
    quint64 m_issued = 0;
    quint64 m_applied = 0;
};

// User-defaults keys the store reads and writes.
namespace storekeys {
inline constexpr char selectedNode[] = "VektamorSelectedNode";
inline constexpr char bypassHosts[] = "VektamorBypassHosts";
inline constexpr char pelorinRouting[] = "VektamorPelorinRouting";
inline constexpr char killSwitch[] = "VektamorKillSwitch";
inline constexpr char httpsTransport[] = "VektamorHttpsTransport";
inline constexpr char disconnectAlert[] = "VektamorDisconnectAlert";
inline constexpr char openAtLogin[] = "VektamorOpenAtLogin";
inline constexpr char releases[] = "VektamorReleases";
inline constexpr char legacySessionToken[] = "VektamorSessionToken";
inline constexpr char forgetOnExit[] = "VektamorForgetOnExit";
inline constexpr char wssFront[] = "VektamorWssFront";
} // namespace storekeys

inline const QString kProductTunnelName = QStringLiteral("Vektamor");
