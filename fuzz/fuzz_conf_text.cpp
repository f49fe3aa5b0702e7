// Conf text reader and writer: any bytes must give a configuration or an error, and whatever is
// read must write out as text that reads back as the same configuration.
#include "config/core/TunnelConfiguration.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

namespace {

[[noreturn]] void fail(const char* what, const std::string& text) {
    std::fprintf(stderr, "%s\n--- text ---\n%s\n", what, text.c_str());
    std::abort();
}

// An empty search domain at either end of the list does not survive writing ("DNS = , lan" reads
// as ["lan"]); it carries nothing, so the comparison leaves empty ones out.
TunnelConfiguration withoutEmptySearchDomains(TunnelConfiguration c) {
    auto& search = c.interface.dnsSearch;
    search.erase(std::remove(search.begin(), search.end(), std::string()), search.end());
    return c;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    auto result = TunnelConfiguration::parseConfText(text, "fuzz");
    if (!result) {
        const auto keys = result.error().alertKeys();
        if (keys.titleKey.empty())
            fail("error without alert title", std::string(text));
        return 0;
    }
    const TunnelConfiguration& first = result.value();
    if (!first.hasDistinctPeerPublicKeys())
        fail("reader accepted a repeated public key", std::string(text));

    const std::string written = first.confText();
    auto again = TunnelConfiguration::parseConfText(written, "fuzz");
    if (!again)
        fail(("written text does not read back: " + again.error().logDescription()).c_str(), written);
    const TunnelConfiguration expected = withoutEmptySearchDomains(first);
    const TunnelConfiguration reread = withoutEmptySearchDomains(again.value());
    if (!(expected == reread))
        fail("written text reads back differently", written);
    if (expected.confText() != reread.confText())
        fail("writing is not stable", written);
    return 0;
}
