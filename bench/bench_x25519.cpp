// Our X25519 public-key derivation against OpenSSL's in the same run; prints the ratio of their CPU
// times at the end (CPU time, so that other load on the machine does not skew it).
#include "config/core/X25519.h"

#include <benchmark/benchmark.h>
#include <openssl/evp.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>

namespace {

// RFC 7748 section 6.1, Alice's private key.
const std::uint8_t privateKey[32] = {0x77, 0x07, 0x6d, 0x0a, 0x73, 0x18, 0xa5, 0x7d, 0x3c, 0x16, 0xc1,
                                     0x72, 0x51, 0xb2, 0x66, 0x45, 0xdf, 0x4c, 0x2f, 0x87, 0xeb, 0xc0,
                                     0x99, 0x2a, 0xb1, 0x77, 0xfb, 0xa5, 0x1d, 0xb9, 0x2c, 0x2a};

void BM_DerivePublicKey_Ours(benchmark::State& state) {
    std::uint8_t key[32];
    std::memcpy(key, privateKey, 32);
    std::uint8_t publicKey[32];
    for (auto _ : state) {
        curve25519_derive_public_key(publicKey, key);
        key[1] ^= publicKey[0]; // a new scalar each time, as a real key would be
        benchmark::DoNotOptimize(publicKey);
    }
}
BENCHMARK(BM_DerivePublicKey_Ours);

// The plain 64-bit arithmetic that processors without the vector unit run.
void BM_DerivePublicKey_OursPortable(benchmark::State& state) {
    curve25519_use_portable_arithmetic_for_testing(true);
    BM_DerivePublicKey_Ours(state);
    curve25519_use_portable_arithmetic_for_testing(false);
}
BENCHMARK(BM_DerivePublicKey_OursPortable);

void BM_DerivePublicKey_OpenSSL(benchmark::State& state) {
    std::uint8_t key[32];
    std::memcpy(key, privateKey, 32);
    std::uint8_t publicKey[32];
    for (auto _ : state) {
        // Importing a raw private key derives its public key.
        EVP_PKEY* pkey = EVP_PKEY_new_raw_private_key(EVP_PKEY_X25519, nullptr, key, 32);
        std::size_t length = sizeof publicKey;
        if (!pkey || EVP_PKEY_get_raw_public_key(pkey, publicKey, &length) != 1) {
            state.SkipWithError("OpenSSL X25519 failed");
            EVP_PKEY_free(pkey);
            break;
        }
        EVP_PKEY_free(pkey);
        key[1] ^= publicKey[0];
        benchmark::DoNotOptimize(publicKey);
    }
}
BENCHMARK(BM_DerivePublicKey_OpenSSL);

// The general ladder on another point, as a shared-secret computation would run it.
void BM_ScalarMult_Ours(benchmark::State& state) {
    std::uint8_t point[32];
    curve25519_derive_public_key(point, privateKey);
    std::uint8_t out[32];
    for (auto _ : state) {
        curve25519_scalarmult(out, privateKey, point);
        benchmark::DoNotOptimize(out);
    }
}
BENCHMARK(BM_ScalarMult_Ours);

class RecordingReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs)
            if (!run.error_occurred && run.iterations > 0)
                nanoseconds[run.benchmark_name()] = run.GetAdjustedCPUTime();
        ConsoleReporter::ReportRuns(runs);
    }
    std::map<std::string, double> nanoseconds;
};

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    RecordingReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();

    const auto openssl = reporter.nanoseconds.find("BM_DerivePublicKey_OpenSSL");
    if (openssl == reporter.nanoseconds.end() || openssl->second <= 0)
        return 0;
    for (const char* name : {"BM_DerivePublicKey_Ours", "BM_DerivePublicKey_OursPortable"}) {
        const auto ours = reporter.nanoseconds.find(name);
        if (ours != reporter.nanoseconds.end())
            std::printf("x25519 public-key derivation: %s / OpenSSL = %.2fx (goal: within 6x)\n", name + 3,
                        ours->second / openssl->second);
    }
    return 0;
}
