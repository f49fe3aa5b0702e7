// Tunnel manager: the highlighter beside the conf reader on the same text, zip export and import of
// many tunnels, and the log window's first read of a full ring.
#include "BenchConf.h"
#include "config/core/RingLog.h"
#include "config/core/TunnelConfiguration.h"
#include "ui/manager/core/ConfHighlighter.h"
#include "ui/manager/core/ZipArchive.h"
#include "ui/manager/model/LogViewModel.h"
#include "ui/manager/model/ZipImportExport.h"

#include <QTemporaryDir>
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>

namespace {

// A valid profile of about `bytes` bytes: an interface and as many peers as fit.
std::string profileOfSize(std::size_t bytes) {
    // The interface block is always emitted in full, so a requested size smaller than it still
    // yields a valid profile with no peers.
    std::string text = "[Interface]\nPrivateKey = " + benchKeyText(0, 0xAA) +
                       "\nListenPort = 51820\nJc = 4\nH1 = 1-5\nAddress = 10.8.0.2/32, fd00::2/128\n"
                       "DNS = 1.1.1.1, resolver.example\nMTU = 1280 # small\n";
    for (std::uint32_t n = 1; text.size() < bytes; ++n) {
        text +=
            "\n[Peer]\nPublicKey = " + benchKeyText(n, 0x55) + "\nPresharedKey = " + benchKeyText(n, 0x33) +
            "\nAllowedIPs = 10." + std::to_string(n / 250 % 250) + "." + std::to_string(n % 250) +
            ".0/24, ::/0\nEndpoint = vpn" + std::to_string(n) + ".example:51820\nPersistentKeepalive = 25\n";
    }
    return text;
}

void BM_Highlight(benchmark::State& state) {
    const std::string text = profileOfSize(static_cast<std::size_t>(state.range(0)));
    for (auto _ : state) {
        // The caller owns the returned span array and frees it with std::free, so that allocation
        // is counted in every timed iteration.
        ConfSpan* spans = conf_text_scan_spans(text.c_str());
        benchmark::DoNotOptimize(spans);
        std::free(spans);
    }
    // The rate is reported in bytes so it can be compared, Arg for Arg, with the parse benchmark
    // over the same generated text.
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

void BM_ParseConfTextSameText(benchmark::State& state) {
    // The text is generated the same way as for the highlighter, so the two figures differ only in
    // what reads it.
    benchReadConfText(state, profileOfSize(static_cast<std::size_t>(state.range(0))));
}

std::vector<TunnelConfiguration> tunnels(int count) {
    std::vector<TunnelConfiguration> out;
    for (int i = 0; i < count; ++i) {
        // Parsing happens here, outside the timed loop, and the tunnels differ only in their
        // names.
        auto parsed = TunnelConfiguration::parseConfText(profileOfSize(300), "tunnel " + std::to_string(i));
        out.push_back(std::move(parsed).value());
    }
    return out;
}

void BM_ZipExport(benchmark::State& state) {
    const auto configurations = tunnels(static_cast<int>(state.range(0)));
    QTemporaryDir dir;
    const std::string path = dir.filePath("out.zip").toStdString();
    for (auto _ : state) {
        // A truthy return is treated as an error. Each iteration overwrites the same archive path.
        if (ZipExporter::exportConfigurations(configurations, path))
            state.SkipWithError("export failed");
    }
    // Items are tunnels, so the rate reads as tunnels exported per second.
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

void BM_ZipImport(benchmark::State& state) {
    QTemporaryDir dir;
    const QString path = dir.filePath("in.zip");
    // The archive is written once, before timing starts, and every iteration imports that same
    // file.
    if (ZipExporter::exportConfigurations(tunnels(static_cast<int>(state.range(0))), path.toStdString()))
        state.SkipWithError("export failed");
    for (auto _ : state) {
        const ZipImportResult result = ZipImporter::importConfigurations(path);
        // Both the error flag and the count are checked: with Arg 1000, exactly 1000
        // configurations must come back.
        if (result.error || result.configurations.size() != static_cast<std::size_t>(state.range(0)))
            state.SkipWithError("import failed");
        benchmark::DoNotOptimize(result);
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

void BM_LogFirstReadOfFullRing(benchmark::State& state) {
    QTemporaryDir dir;
    RingLog* log = ringlog_open(dir.filePath("tunnel-log.bin").toUtf8().constData());
    const std::string message(511 - 6, 'm'); // "[APP] " plus the message fill the 511 bytes
    // Writing exactly kRingLogLineCount lines fills every slot in the ring before the reads are
    // timed.
    for (std::uint32_t i = 0; i < kRingLogLineCount; ++i)
        ringlog_write_line(log, "APP", message);
    for (auto _ : state) {
        // The cursor is declared inside the loop, so every pass starts as a first read from
        // kRingLogAllLines.
        std::uint32_t cursor = kRingLogAllLines;
        const auto entries = LogViewHelper::readLogEntries(log, cursor);
        // A full ring must give back one entry per slot, and no fewer.
        if (entries.size() != static_cast<qsizetype>(kRingLogLineCount))
            state.SkipWithError("lines missing");
        benchmark::DoNotOptimize(entries);
    }
    ringlog_close(log);
}

} // namespace

BENCHMARK(BM_Highlight)->Arg(1024)->Arg(16 * 1024)->Arg(1024 * 1024);
BENCHMARK(BM_ParseConfTextSameText)->Arg(1024)->Arg(16 * 1024)->Arg(1024 * 1024);
BENCHMARK(BM_ZipExport)->Arg(1000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ZipImport)->Arg(1000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LogFirstReadOfFullRing)->Unit(benchmark::kMillisecond);
