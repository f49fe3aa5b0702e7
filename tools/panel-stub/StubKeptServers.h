#pragma once

#include "config/core/Keys.h"

#include <filesystem>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

// What the stub keeps of each server from one run to the next, so that its servers stay put as a
// panel's do: the loopback port it answers on and its private key, by the server's id. A tunnel
// made against one run then reaches the same server, holding the same key, in the next.
struct KeptServer {
    std::string id;
    int port = 0;
    PrivateKey privateKey;

    friend bool operator==(const KeptServer&, const KeptServer&) = default;
};

// The servers kept in `file`, in the file's order. Nothing, with the reason in `problem`, when the
// file is missing or cannot be used: not JSON, not the expected shape, a port out of range, a key
// that is not one, an id or a port given twice. The reason never quotes a key.
std::optional<std::vector<KeptServer>> readKeptServers(const std::filesystem::path& file,
                                                       std::string& problem);

// Replaces `file` with `servers` in one step, readable by its owner only (the keys are secret):
// nothing, else the error.
std::error_code writeKeptServers(const std::filesystem::path& file, const std::vector<KeptServer>& servers);
