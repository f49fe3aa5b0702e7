/*
 * Wraps a store reference and gives the tests one forwarding method for each listed setter. The
 * methods are stamped out by a macro that takes each parameter type from the setter's own
 * signature. A partial specialisation over the member-function pointer type pulls out that type,
 * so a change to a setter's type carries through without editing the door. The door() helpers
 * build it from a store or from anything that dereferences to one. The door only refers to the
 * store, so the store must outlive it.
 */
#pragma once

#include "app/VektamorStore.h"

#include <concepts>

// The tests' one door into the store's field setters, for a state its actions and the scripted back
// ends do not reach in a step (a card shown with a given sample history, a menu at a given status).
// Screens have no such door: they act through the store's actions.
class StoreTestDoor {
public:
    explicit StoreTestDoor(VektamorStore& store) : m_store(store) {}

// decltype of the member pointer needs a single, non-overloaded setter of the form void(T); any
// other shape hits the undefined primary template and fails to compile. The value is moved into
// the setter.
#define VK_STORE_DOOR(name)                                                                                  \
    void name(SetterValue<decltype(&VektamorStore::name)> value) {                                           \
        m_store.name(std::move(value));                                                                      \
    }

private:
    // Left undefined, so only setter pointers matching the specialisation below resolve.
    template <typename Setter> struct Value;
    template <typename T> struct Value<void (VektamorStore::*)(T)> { using type = T; };
    template <typename Setter> using SetterValue = typename Value<Setter>::type;

public:
    // Expanded after SetterValue is declared, which each generated parameter type needs.
    VK_STORE_DOOR(setTunnelsManager)
    VK_STORE_DOOR(setStatus)
    VK_STORE_DOOR(setPhaseText)
    VK_STORE_DOOR(setErrorMessage)
    VK_STORE_DOOR(setBusy)
    VK_STORE_DOOR(setIsSignedIn)
    VK_STORE_DOOR(setUsername)
    VK_STORE_DOOR(setAccount)
    VK_STORE_DOOR(setAccountStatus)
    VK_STORE_DOOR(setAccountLabel)
    VK_STORE_DOOR(setIsAdmin)
    VK_STORE_DOOR(setPanelVersion)
    VK_STORE_DOOR(setAccountSyncing)
    VK_STORE_DOOR(setLastSyncAt)
    VK_STORE_DOOR(setRememberMe)
    VK_STORE_DOOR(setCurrentNode)
    VK_STORE_DOOR(setNodes)
    VK_STORE_DOOR(setRouteReady)
    VK_STORE_DOOR(setRouteProbing)
    VK_STORE_DOOR(setRouteLatencies)
    VK_STORE_DOOR(setSelectedNodeId)
    VK_STORE_DOOR(setConnectionModeValue)
    VK_STORE_DOOR(setConnectionModeLocked)
    VK_STORE_DOOR(setConnectionModeSelectable)
    VK_STORE_DOOR(setConnectionModeMessage)
    VK_STORE_DOOR(setConnectionModeBusy)
    VK_STORE_DOOR(setConnectedSince)
    VK_STORE_DOOR(setSamples)
    VK_STORE_DOOR(setRxBytes)
    VK_STORE_DOOR(setTxBytes)
    VK_STORE_DOOR(setReconnects)
    VK_STORE_DOOR(setRxRate)
    VK_STORE_DOOR(setTxRate)
    VK_STORE_DOOR(setChecksTotal)
    VK_STORE_DOOR(setChecksAnswered)
    VK_STORE_DOOR(setLinkSilent)
    VK_STORE_DOOR(setDayHistory)
    VK_STORE_DOOR(setConnectStage)
    VK_STORE_DOOR(setConnectStartedAt)
    VK_STORE_DOOR(setFailedServers)
    VK_STORE_DOOR(setLayoutOrder)
    VK_STORE_DOOR(setLayoutHidden)
    VK_STORE_DOOR(setDevices)
    VK_STORE_DOOR(setDevicesError)
    VK_STORE_DOOR(setDevicesLoading)
    VK_STORE_DOOR(setInbox)
    VK_STORE_DOOR(setUnread)
    VK_STORE_DOOR(setInboxLoading)
    VK_STORE_DOOR(setPelorinRouting)
    VK_STORE_DOOR(setServerInfo)
    VK_STORE_DOOR(setBypassHosts)
    VK_STORE_DOOR(setKillSwitch)
    VK_STORE_DOOR(setHttpsTransport)
    VK_STORE_DOOR(setDisconnectAlert)
    VK_STORE_DOOR(setOpenAtLogin)
    VK_STORE_DOOR(setOrderlessValue)
    VK_STORE_DOOR(setOrderlessBusy)
    VK_STORE_DOOR(setOrderlessError)
    VK_STORE_DOOR(setOrderlessCountry)
    VK_STORE_DOOR(setReleases)
    VK_STORE_DOOR(setSheet)
    VK_STORE_DOOR(setLanguage)
    VK_STORE_DOOR(setWalking)
    VK_STORE_DOOR(setSessionVerified)
#undef VK_STORE_DOOR

private:
    VektamorStore& m_store;
};

inline StoreTestDoor door(VektamorStore& store) {
    return StoreTestDoor(store);
}

// Takes any pointer-like value whose dereference binds to VektamorStore&, such as the unique_ptr
// that makeStore returns.
template <typename Pointer>
requires requires(const Pointer& pointer) {
    static_cast<VektamorStore&>(*pointer);
}
StoreTestDoor door(const Pointer& pointer) {
    return StoreTestDoor(*pointer);
}
