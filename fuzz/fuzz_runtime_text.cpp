// Runtime-configuration reader: any bytes, with and without a stored base configuration, must
// give a configuration or an error; a result keeps the base's name and non-dump values.
#include "config/core/TunnelConfiguration.h"

#include <cstdio>
#include <cstdlib>

namespace {

// Aborting makes libFuzzer stop and keep the input that caused it.
[[noreturn]] void fail(const char* what) {
    std::fprintf(stderr, "%s\n", what);
    std::abort();
}

const TunnelConfiguration& base() {
    // Built once, on first use, from a fixed conf text; if it fails to parse, the first fuzz run
    // aborts.
    static const TunnelConfiguration configuration = [] {
        auto parsed =
            TunnelConfiguration::parseConfText("[Interface]\n"
                                               "PrivateKey = AQEBAQEBAQEBAQEBAQEBAQEBAQEBAQEBAQEBAQEBAQE=\n"
                                               "ListenPort = 51820\n"
                                               "Jc = 4\nH1 = 1\nI1 = <b 0x01>\nDisableCookies = yes\n"
                                               "Address = 10.8.0.2/32, fd00::2/128\n"
                                               "DNS = 1.1.1.1, lan\nMTU = 1280\n",
                                               "Vektamor");
        if (!parsed)
            fail("base profile does not parse");
        return std::move(parsed).value();
    }();
    return configuration;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);

    // The same bytes are read twice, without and with the base, and the two reads must succeed or
    // fail together.
    auto plain = TunnelConfiguration::parseRuntimeConfiguration(text);
    auto over = TunnelConfiguration::parseRuntimeConfiguration(text, &base());
    if (plain.ok() != over.ok())
        fail("the base changed whether the dump reads");
    if (!plain) {
        if (!(plain.error() == over.error()))
            fail("the base changed the error");
        (void)plain.error().alertKeys();
        return 0;
    }

    const TunnelConfiguration& withBase = over.value();
    // A read without a base must give no name, while a read with the base must take the base's
    // name.
    if (withBase.name != base().name || plain.value().name)
        fail("name not taken from the base");
    if (!withBase.hasDistinctPeerPublicKeys())
        fail("reader accepted a repeated public key");
    // Only the private key and listen port may come from the dump; every other interface value
    // from the base, such as Jc, H1, I1, DisableCookies, addresses, DNS and MTU, must survive
    // unchanged.
    InterfaceConfiguration expected = base().interface;
    expected.privateKey = withBase.interface.privateKey;
    expected.listenPort = withBase.interface.listenPort;
    if (!(expected == withBase.interface))
        fail("base interface values not carried over");
    if (withBase.interface.listenPort == std::uint16_t{0})
        fail("listen port 0 kept");
    for (const PeerConfiguration& peer : withBase.peers) {
        // Zero traffic counters and a keepalive of "0" must be dropped rather than stored.
        if (peer.rxBytes == std::uint64_t{0} || peer.txBytes == std::uint64_t{0} ||
            peer.persistentKeepAlive == std::string("0"))
            fail("a zero value was kept");
    }
    (void)withBase.confText();
    return 0;
}
