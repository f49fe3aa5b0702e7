#pragma once

#include <QString>
#include <optional>

// How the stand-in extension behaves, so tests can drive every outcome a real tunnel has.
// Text form: a mode, then optional "key=value" settings, separated by blanks or ';':
//   normal | never-handshake | fail[:<error>] | crash | hang (ignores stops and messages)
//   delay=<ms>  time from the start request to the outcome (default 100)
//   peer=<host:port>  the mode applies only to tunnels whose peer endpoint is this one; the
//                     others start normally
//   peer=first  the same for the first peer endpoint this extension is started for
// e.g. "fail:dnsResolutionFailure delay=20", "never-handshake peer=first".
struct StandinScenario {
    enum class Mode { normal, neverHandshake, fail, crash, hang };

    Mode mode = Mode::normal;
    // The failure written to last-error.txt in the fail mode.
    QString failure = QStringLiteral("couldNotStartBackend");
    int delayMs = 100;
    // The one peer endpoint the mode applies to ("first": the first one started); all when absent.
    std::optional<QString> peer;

    static constexpr const char* firstPeer = "first";

    // Nothing for unknown modes or settings.
    static std::optional<StandinScenario> parse(const QString& text);
    // $VEKTAMOR_STANDIN_SCENARIO, else "standin-scenario.txt" in the application-group folder,
    // else normal. Unreadable text falls back to normal.
    static StandinScenario current();
};
