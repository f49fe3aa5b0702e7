#pragma once

#include "panel/PanelRecords.h"
#include "platform/vpn/VpnTypes.h"
#include "tunnel/HttpsFront.h"
#include "tunnel/ProviderConfiguration.h"

#include <QString>
#include <QStringList>
#include <optional>

// What the tunnel's record holds, read from the record itself: what the extension starts the tunnel
// with (the kill-switch flags, the HTTPS front, the conf text and its server address), and the
// notes the store keeps beside the conf text on how it made it. A record written by another
// program or an older version has no notes.
struct InstalledRecord {
    bool killSwitch = false;
    std::optional<VektamorWssFront> front;
    QString serverAddress;                  // the conf text's endpoint, "address:port"
    QString confText;                       // as written: the bypass list already taken out of the routes
    std::optional<QString> profile;         // the profile as the panel sent it
    std::optional<QStringList> bypassHosts; // the list the conf text was written with
    std::optional<bool> httpsTransport;     // the transport setting it was written with
    bool lastResort = false;                // written for the connect walk's HTTPS last resort
    std::optional<VektamorNode> server;     // the server the profile was issued for
};

InstalledRecord readInstalledRecord(const platform::vpn::TunnelProviderProtocol& protocol);

// What the store writes beside a conf text. Without a profile (the text is a record's own, the
// profile behind it unknown) neither the profile nor the bypass list is noted.
struct InstalledRecordNotes {
    std::optional<QString> profile;
    std::optional<QStringList> bypassHosts;
    bool httpsTransport = false;
    bool lastResort = false;
    std::optional<VektamorNode> server;
};
RecordNotes recordNotes(const InstalledRecordNotes& notes);

// "address:port" of a server that has both, as a conf text's endpoint names it.
std::optional<QString> serverEndpoint(const VektamorNode& node);
