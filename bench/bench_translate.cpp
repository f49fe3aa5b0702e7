// Cost of translate(): a user-defaults read on every call, then one hash lookup when Estonian.
#include "config/Translate.h"
#include "platform/Languages.h"
#include "platform/MemoryUserDefaults.h"

#include <benchmark/benchmark.h>

#include <memory>

namespace {

void useLanguage(const char* raw) {
    auto defaults = std::make_shared<platform::MemoryUserDefaults>();
    defaults->setValue("VektamorLanguage", QString::fromLatin1(raw));
    platform::UserDefaults::setStandard(defaults);
}

void BM_TranslateEnglish(benchmark::State& state) {
    useLanguage("en");
    const QString text = QStringLiteral("Trying another server…");
    for (auto _ : state)
        benchmark::DoNotOptimize(translate(text));
}
BENCHMARK(BM_TranslateEnglish);

void BM_TranslateEstonian(benchmark::State& state) {
    useLanguage("et");
    const QString text = QStringLiteral("Trying another server…");
    for (auto _ : state)
        benchmark::DoNotOptimize(translate(text));
}
BENCHMARK(BM_TranslateEstonian);

void BM_TranslateMissFallsBackToSystemLanguages(benchmark::State& state) {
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
