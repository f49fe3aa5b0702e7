#pragma once

#include "config/core/IPAddress.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

// A peer's host (a name, an IPv4 or an IPv6 address) and UDP port.
struct Endpoint {
    std::variant<std::string, IPAddress> host;
    std::uint16_t port = 0;

    // "host:port" or "[host]:port". A bracketed IPv4 text gives an IPv4 host; an IPv6 address
    // needs the brackets. The host text may hold only URL-host characters (an empty one passes).
    static std::optional<Endpoint> parse(std::string_view text);

    // "name:port", "10.0.0.1:port" or "[fd00::1]:port". A host name that would not read back
    // unbracketed (it holds ":" or starts with "[") is written in brackets.
    std::string stringRepresentation() const;

    bool isIPAddressHost() const { return std::holds_alternative<IPAddress>(host); }
    std::optional<std::string> hostName() const;
    // The host alone, as written in the endpoint text but without brackets.
    std::string hostText() const;

    friend bool operator==(const Endpoint&, const Endpoint&) = default;
};

template <> struct std::hash<Endpoint> {
    std::size_t operator()(const Endpoint& e) const noexcept {
        std::size_t seed = e.host.index();
        if (const auto* name = std::get_if<std::string>(&e.host))
            confhash::combine(seed, std::hash<std::string>{}(*name));
        else
            confhash::combine(seed, std::get<IPAddress>(e.host).hash());
        confhash::combine(seed, e.port);
        return seed;
    }
};
