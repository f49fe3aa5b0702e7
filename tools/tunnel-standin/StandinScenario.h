#pragma once

#include <QString>
#include <optional>

// How the stand-in extension behaves, so tests can drive every outcome a real tunnel has.
// Text form: a mode, then optional "key=value" settings, separated by blanks or ';':
//   normal | never-handshake | fail[:<error>] | crash | hang (ignores stops and messages)
//   delay=<ms>  time from the start request to the outcome (default 100)
// e.g. "fail:dnsResolutionFailure delay=20".
struct StandinScenario {
    enum class Mode { normal, neverHandshake, fail, crash, hang };

    Mode mode = Mode::normal;
    // The failure written to last-error.txt in the fail mode.
    QString failure = QStringLiteral("couldNotStartBackend");
    int delayMs = 100;

    // Nothing for unknown modes or settings.
    static std::optional<StandinScenario> parse(const QString& text);
    // $VEKTAMOR_STANDIN_SCENARIO, else "standin-scenario.txt" in the application-group folder,
    // else normal. Unreadable text falls back to normal.
    static StandinScenario current();
};
