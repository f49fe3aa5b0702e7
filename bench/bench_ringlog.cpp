// Ring-log write throughput with one and several writer threads sharing one mapping, and the cost
// of a full reader pass.
#include "config/core/RingLog.h"

#include <benchmark/benchmark.h>
#include <cstdlib>
#include <string>
#include <unistd.h>

namespace {

// Makes a fresh folder under /tmp and opens the ring there, aborting if either step fails; the
// destructor closes the ring and removes both the file and the folder.
struct BenchRing {
    std::string folder;
    std::string path;
    RingLog* log = nullptr;

    BenchRing() {
        // mkdtemp rewrites the XXXXXX in place, so the pattern has to be a writable array.
        char pattern[] = "/tmp/bench_ringlog.XXXXXX";
        if (mkdtemp(pattern) == nullptr)
            std::abort();
        folder = pattern;
        path = folder + "/tunnel-log.bin";
        log = ringlog_open(path.c_str());
        if (log == nullptr)
            std::abort();
    }
    ~BenchRing() {
        ringlog_close(log);
        unlink(path.c_str());
        rmdir(folder.c_str());
    }
};

RingLog* sharedRing() {
    // One ring, opened at first use, is shared by all the benchmarks and every writer thread, and
    // it is removed at exit.
    static BenchRing ring;
    return ring.log;
}

void BM_RingLogWriteLine(benchmark::State& state) {
    RingLog* log = sharedRing();
    // Adding the thread index makes each writer's lines differ.
    const std::string message = "startActivation: Starting tunnel (attempt " +
                                std::to_string(state.thread_index()) + ") with a message of typical length";
    for (auto _ : state)
        ringlog_write_line(log, "APP", message);
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_RingLogWriteLine)->Threads(1)->Threads(4)->UseRealTime();

void BM_RingLogWriteLongLine(benchmark::State& state) {
    RingLog* log = sharedRing();
    const std::string message(600, 'x');
    for (auto _ : state)
        ringlog_write_line(log, "APP", message);
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_RingLogWriteLongLine)->Threads(1)->UseRealTime();

// Counts one line per callback into the size_t that the context points to.
void collect(const char*, std::uint64_t, void* context) {
    ++*static_cast<std::size_t*>(context);
}

void BM_RingLogReadAll(benchmark::State& state) {
    RingLog* log = sharedRing();
    // The ring is filled completely before timing, so every pass reads a full ring.
    for (std::uint32_t i = 0; i < kRingLogLineCount; ++i)
        ringlog_write_line(log, "APP", "filling the ring");
    std::size_t lines = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(ringlog_read_from_cursor(log, kRingLogAllLines, &lines, collect));
    }
    // `lines` accumulates over all iterations, so the item count is the total number of lines
    // delivered.
    state.SetItemsProcessed(static_cast<std::int64_t>(lines));
}
BENCHMARK(BM_RingLogReadAll);

} // namespace

BENCHMARK_MAIN();
