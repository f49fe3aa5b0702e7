// Reading and writing large tunnel profiles: the reader's duplicate-key check and the writer
// must stay linear in the number of peers.
#include "BenchConf.h"
#include "config/core/TunnelConfiguration.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>

namespace {

// Lowercase hex with no prefix, for the IPv6 prefixes. For example, 300 gives "12c" and so
// "fd00:12c::/64"; the 16-byte buffer holds any int.
std::string hex(int n) {
    char buffer[16];
    std::snprintf(buffer, sizeof buffer, "%x", n);
    return buffer;
}

std::string profile(int peers) {
    std::string text =
        "[Interface]\nPrivateKey = " + benchKeyText(0, 0xAA) +
        "\nListenPort = 51820\nJc = 4\nJmin = 40\nJmax = 70\nS1 = 0\nS2 = 0\nH1 = 1\nH2 = 2\n"
        "H3 = 3\nH4 = 4\nAddress = 10.8.0.2/32, fd00::2/128\nDNS = 1.1.1.1, 1.0.0.1\nMTU = 1280\n";
    for (int n = 1; n <= peers; ++n) {
        const int a = n / 250;
        const int b = n % 250;
        text += "\n[Peer]\nPublicKey = " + benchKeyText(static_cast<std::uint32_t>(n), 0x55) +
                "\nPresharedKey = " + benchKeyText(static_cast<std::uint32_t>(n), 0x33) +
                "\nAllowedIPs = 10." + std::to_string(a) + "." + std::to_string(b) + ".0/24, fd00:" + hex(n) +
                "::/64\nEndpoint = 198.51." + std::to_string(a) + "." + std::to_string(b) +
                ":51820\nPersistentKeepalive = 25\n";
    }
    return text;
}

void BM_ReadConf(benchmark::State& state) {
    benchReadConfText(state, profile(static_cast<int>(state.range(0))));
}

void BM_WriteConf(benchmark::State& state) {
    // Parsed once, outside the loop, so only the writer is timed.
    const auto configuration = TunnelConfiguration::parseConfText(profile(static_cast<int>(state.range(0))));
    for (auto _ : state) {
        std::string text = configuration->confText();
        benchmark::DoNotOptimize(text);
    }
}

// One read and one write per pass on the same text: the cost of a round trip.
void BM_ReadWriteConf(benchmark::State& state) {
    const std::string text = profile(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        auto result = TunnelConfiguration::parseConfText(text, "bench");
        std::string written = result->confText();
        benchmark::DoNotOptimize(written);
    }
}

// A runtime dump in key=value lines. The public key takes the low two bytes of n, so keys stay
// distinct up to 65535 peers. The endpoint port is n itself.
std::string dump(int peers) {
    std::string text = "private_key=" + std::string(64, 'a') + "\nlisten_port=51820\n";
    for (int n = 1; n <= peers; ++n) {
        BaseKey::Bytes bytes{};
        bytes[0] = static_cast<std::uint8_t>(n);
        bytes[1] = static_cast<std::uint8_t>(n >> 8);
        text +=
            "public_key=" + PublicKey(bytes).hexKey() + "\nendpoint=198.51.100.1:" + std::to_string(n) +
            "\nlast_handshake_time_sec=1700000000\nlast_handshake_time_nsec=5\ntx_bytes=1024\nrx_bytes=2048\n"
            "persistent_keepalive_interval=25\nallowed_ip=10.0.0.0/8\nallowed_ip=fd00::/64\n";
    }
    return text;
}

void BM_ReadRuntime(benchmark::State& state) {
    const std::string text = dump(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        auto result = TunnelConfiguration::parseRuntimeConfiguration(text);
        if (!result)
            state.SkipWithError("dump does not parse");
        benchmark::DoNotOptimize(result);
    }
}

// Each row runs at 1000 and at 10000 peers. A time ratio near 10 between the two sizes shows
// linear growth.
BENCHMARK(BM_ReadConf)->Arg(1000)->Arg(10000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_WriteConf)->Arg(1000)->Arg(10000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ReadWriteConf)->Arg(1000)->Arg(10000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ReadRuntime)->Arg(1000)->Arg(10000)->Unit(benchmark::kMicrosecond);

} // namespace

// Google Benchmark's own main, with no Qt application object.
BENCHMARK_MAIN();
