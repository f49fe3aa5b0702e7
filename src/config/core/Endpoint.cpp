/*
 * Parses and prints peer endpoints. parse splits host from port either at the bracket pair or at
 * the first colon, requires a 16-bit decimal port and URL-host characters, then stores the host as
 * an IPAddress when it parses as one and as a name otherwise. stringRepresentation adds brackets
 * wherever the split in parse would need them to read the text back.
 */
#include "config/core/Endpoint.h"

#include "config/core/ConfTextNumbers.h"

namespace {

bool isUrlHostCharacter(char c) {
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))
        return true;
    switch (c) {
    case '-':
    case '.':
    case '_':
    case '~':
    case '!':
    case '$':
    case '&':
    case '\'':
    case '(':
    case ')':
    case '*':
    case '+':
    case ',':
    case ';':
    case '=':
    case ':':
    case '[':
    case ']':
        return true;
    default:
        return false; // every byte of a non-ASCII character lands here too
    }
}

} // namespace

std::optional<Endpoint> Endpoint::parse(std::string_view text) {
    if (text.empty())
        return std::nullopt;
    std::string_view hostText;
    std::string_view portText;
    if (text.front() == '[') {
        const std::size_t close = text.find(']', 1);
        // The ']' must be followed directly by ':'; "[fd00::1]:51820" gives host "fd00::1" and
        // port "51820".
        if (close == std::string_view::npos || close + 1 >= text.size() || text[close + 1] != ':')
            return std::nullopt;
        hostText = text.substr(1, close - 1);
        portText = text.substr(close + 2);
    } else {
        // Without brackets the first colon splits, so "fd00::1:51820" gives port ":1:51820", which
        // fails the port parse.
        const std::size_t colon = text.find(':');
        if (colon == std::string_view::npos)
            return std::nullopt;
        hostText = text.substr(0, colon);
        portText = text.substr(colon + 1);
    }
    const auto port = parseUInt16(portText);
    if (!port)
        return std::nullopt;
    for (char c : hostText) {
        if (!isUrlHostCharacter(c))
            return std::nullopt;
    }
    Endpoint endpoint;
    endpoint.port = *port;
    if (auto address = IPAddress::parse(hostText))
        endpoint.host = *address;
    else
        endpoint.host = std::string(hostText);
    return endpoint;
}

std::string Endpoint::stringRepresentation() const {
    std::string host = hostText();
    bool bracketed;
    // IPv6 addresses always need brackets, since their colons would otherwise be taken as the port
    // separator.
    if (const auto* address = std::get_if<IPAddress>(&this->host))
        bracketed = !address->isV4();
    else
        bracketed = host.find(':') != std::string::npos || (!host.empty() && host.front() == '[');
    std::string out;
    out.reserve(host.size() + 8);
    if (bracketed)
        out.push_back('[');
    out.append(host);
    if (bracketed)
        out.push_back(']');
    out.push_back(':');
    out.append(std::to_string(port));
    return out;
}

std::optional<std::string> Endpoint::hostName() const {
    if (const auto* name = std::get_if<std::string>(&host))
        return *name;
    return std::nullopt;
}

std::string Endpoint::hostText() const {
    if (const auto* name = std::get_if<std::string>(&host))
        return *name;
    // The variant holds an IPAddress whenever it does not hold a string, so this std::get cannot
    // throw.
    return std::get<IPAddress>(host).text();
}
