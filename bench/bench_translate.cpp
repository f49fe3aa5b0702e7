// Cost of translate(): a user-defaults read on every call, then one hash lookup when Estonian.
#include "config/Translate.h"
#include "platform/Languages.h"
#include "platform/MemoryUserDefaults.h"

#include <benchmark/benchmark.h>

#include <memory>

namespace {

// Each call installs a new in-memory defaults store holding only the language key, so a benchmark
// never inherits a language set by one that ran before it.
void useLanguage(const char* raw) {
    auto defaults = std::make_shared<platform::MemoryUserDefaults>();
    defaults->setValue("VektamorLanguage", QString::fromLatin1(raw));
    platform::UserDefaults::setStandard(defaults);
}

// A product text with the chosen language.
void BM_Translate(benchmark::State& state, const char* language) {
    useLanguage(language);
    const QString text = QStringLiteral("Trying another server…");
    for (auto _ : state)
        benchmark::DoNotOptimize(translate(text));
}
// BENCHMARK_CAPTURE registers BM_Translate twice, as BM_Translate/English and
// BM_Translate/Estonian, passing the code as its language argument.
BENCHMARK_CAPTURE(BM_Translate, English, "en");
BENCHMARK_CAPTURE(BM_Translate, Estonian, "et");

void BM_TranslateMissFallsBackToSystemLanguages(benchmark::State& state) {
    // An empty store drops the language key that the earlier benchmarks set, so only the preferred
    // languages below are in play.
    platform::UserDefaults::setStandard(std::make_shared<platform::MemoryUserDefaults>());
    platform::setPreferredLanguagesForTesting(QStringList{"et-EE", "en"});
    const QString text = QStringLiteral("Not a product text");
    for (auto _ : state)
        benchmark::DoNotOptimize(translate(text));
    platform::setPreferredLanguagesForTesting(std::nullopt);
}
BENCHMARK(BM_TranslateMissFallsBackToSystemLanguages);

} // namespace

BENCHMARK_MAIN();
