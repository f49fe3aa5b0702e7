#pragma once

#include "tunnel/TunnelErrors.h"

class TunnelContainer;

// Told of every activation outcome. The tunnels manager holds it weakly (std::weak_ptr).
class TunnelsManagerActivationDelegate {
public:
    virtual ~TunnelsManagerActivationDelegate() = default;
    // A start could not get under way.
    virtual void activationAttemptFailed(TunnelContainer* tunnel, const ActivationAttemptError& error) = 0;
    // The system accepted the start request.
    virtual void activationAttemptSucceeded(TunnelContainer* tunnel) = 0;
    // An accepted start ended disconnected.
    virtual void activationFailed(TunnelContainer* tunnel, const ActivationError& error) = 0;
    // An accepted start reached connected.
    virtual void activationSucceeded(TunnelContainer* tunnel) = 0;
};

// Told of every change of the tunnels list; indices are positions in the list at the time of
// the call. Held weakly by the tunnels manager.
class TunnelsManagerListDelegate {
public:
    virtual ~TunnelsManagerListDelegate() = default;
    virtual void didAddTunnel(int index) = 0;
    virtual void didModifyTunnel(int index) = 0;
    virtual void didMoveTunnel(int oldIndex, int newIndex) = 0;
    virtual void didRemoveTunnel(int index) = 0;
};
