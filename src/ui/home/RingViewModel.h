#pragma once

#include "app/StoreSnapshots.h"

#include <QColor>
#include <QDateTime>
#include <QString>
#include <array>
#include <optional>
#include <utility>
#include <vector>

// The connect ring's tones: what the ring shows about the connection, in its colours.
enum class RingTone { idle = 0, connecting = 1, connected = 2, trouble = 3, blocked = 4 };

struct RingToneColors {
    QColor background; // centre of the inner disc
    QColor face;       // the connected face's colour; tones 2 and 3 only
    QColor accent;
    QColor tick;
    QColor majorTick;
    std::optional<QColor> cometTail; // no comets for the blocked tone
    std::optional<QColor> cometHead;
    QColor satelliteBody;
    QColor satelliteHead;
    QColor dotRing;
};

RingTone ringTone(const StoreSnapshot& s);
const RingToneColors& ringToneColors(RingTone tone);
QColor ringToneBackground(int tone);

// Clickable whenever there is an attempt or a tunnel to stop, or the account may connect; never
// while stopping or before the tunnels manager has loaded.
bool ringEnabled(const StoreSnapshot& s);

// The newest 60 samples, oldest first, as answered or not; empty unless connected or in trouble.
std::vector<bool> ringTrace(const StoreSnapshot& s, RingTone tone);

// 0.35, 0.62 or 0.88 by the connect walk's stage.
double stepProgress(int connectStage);

// One of the sixty ticks; radius and length are fractions of the ring's radius.
struct RingTick {
    QColor color; // opacity included
    double width = 1.1;
    double radius = 0.94;
    double length = 0.05;
};
RingTick ringTick(int k, const std::vector<bool>& trace, RingTone tone);

// The filled part of one of the four step arcs: none, the whole arc in green, or its first
// `spanDegrees` in blue.
struct StepArcFill {
    double startDegrees = 0;
    double spanDegrees = 0; // 0: nothing drawn over the track
    QColor color;
};
std::array<StepArcFill, 4> stepArcFills(double progress);

// The canvas's time input: seconds since 1 January 2001 UTC, modulo 36000.
double ringTime(const QDateTime& now);
// The heartbeat's lit segment as fractions of the path, [from, to].
std::pair<double, double> heartbeatTrim(const QDateTime& now);

enum class RingFace { stopping, idle, connecting, connected };

struct IdleFaceModel {
    QString title;
    QColor titleColor;
    std::optional<QString> latencyText; // with the signal bars, when the preferred node is measured
    bool operator==(const IdleFaceModel&) const = default;
};

struct TimerBlocks {
    qint64 hours = 0;
    qint64 minutes = 0;
    qint64 seconds = 0;
    qint64 total = 0;
    bool operator==(const TimerBlocks&) const = default;
};
// Whole seconds from `since` to `now`; zero when unset or in the future.
TimerBlocks timerBlocks(const std::optional<QDateTime>& since, const QDateTime& now);

struct ConnectedFaceModel {
    bool trouble = false;
    QColor tone;
    QString status;
    QColor statusColor;
    TimerBlocks timer;
    QString spokenTimer;
    QString latency;
    QString quality;
    QColor barsColor;
    bool sweep = false;
    bool operator==(const ConnectedFaceModel&) const = default;
};

struct ConnectingFaceModel {
    QString step;
    QString title;
    double progress = 0.35;
    QString percent;
    QString elapsed;
    bool operator==(const ConnectingFaceModel&) const = default;
};

// The connecting face's trace moving from one progress value to the next: an ease-in-out curve
// over 0.7 s, `elapsed` seconds after the change.
double easedProgress(double from, double to, double elapsed);

// The connecting face's line under the percentage, by the seconds since the attempt started.
QString elapsedLine(const std::optional<QDateTime>& startedAt, int failedServers, const QDateTime& now);

struct RingHint {
    enum class Kind { none, text, pill };
    Kind kind = Kind::none;
    QString text; // the line, or the pill's "Ready on" text
    QString modeName;
    bool operator==(const RingHint&) const = default;
};

struct RingViewModel {
    RingTone tone = RingTone::idle;
    bool enabled = false;
    std::vector<bool> trace;
    double progress = 0.35;
    RingFace face = RingFace::idle;
    IdleFaceModel idle;
    ConnectedFaceModel connected;
    ConnectingFaceModel connecting;
    RingHint hint;
    QString accessibilityLabel;
    bool operator==(const RingViewModel&) const = default;
};

// The mode's display name: "Gaming", "Resilient" or "Normal", translated.
QString modeDisplayName(const QString& connectionMode);
QString ringAccessibilityLabel(const StoreSnapshot& s);
RingViewModel ringModel(const StoreSnapshot& s, const QDateTime& now, bool reduceMotion);
