/*
 * Turns a store snapshot into the connect ring's view model. ringModel derives a tone from the
 * connection state, picks a face from that tone, fills in only that face's sub-model and adds a
 * hint when idle. The helpers turn the latency samples into tick colours, the connect stage into
 * step-arc fills, and the clock into animation inputs, all measured in seconds since 1 January
 * 2001 UTC. The tone colour table is built once and returned by reference to every caller.
 */
#include "ui/home/RingViewModel.h"

#include "config/Formatters.h"
#include "config/Theme.h"
#include "config/Translate.h"
#include "platform/Strings.h"
#include "ui/common/Palette.h"

#include <QTimeZone>
#include <algorithm>
#include <cmath>

namespace {

QColor withAlpha(QColor color, double alpha) {
    color.setAlphaF(float(alpha));
    return color;
}

// The reference date of the animation's time input.
const QDateTime& epoch2001() {
    static const QDateTime epoch(QDate(2001, 1, 1), QTime(0, 0), QTimeZone::utc());
    return epoch;
}

double secondsSince2001(const QDateTime& now) {
    return double(epoch2001().msecsTo(now)) / 1000.0;
}

} // namespace

// The order of the checks decides the tone. Stopping comes first, so a tunnel that is stopping
// shows the connecting tone even while it is still connected. A silent link while connected, or a
// dashboard connection while connecting, both give trouble.
RingTone ringTone(const StoreSnapshot& s) {
    if (s.connection.stopping)
        return RingTone::connecting;
    if (s.connection.connected)
        return s.connection.linkSilent ? RingTone::trouble : RingTone::connected;
    if (s.connection.connecting)
        return s.connection.dashboardConnected ? RingTone::trouble : RingTone::connecting;
    return s.session.accountBlocked ? RingTone::blocked : RingTone::idle;
}

const RingToneColors& ringToneColors(RingTone tone) {
    // The table is indexed by RingTone's underlying values, so its entries must stay in enum order
    // 0 to 4. Only the blocked entry leaves both comet colours empty.
    static const std::array<RingToneColors, 5> table = [] {
        const QColor amberLight(254, 243, 199);
        std::array<RingToneColors, 5> t;
        t[0] = {QColor(27, 44, 82),   QColor(),        Theme::blue(),        QColor(127, 162, 232),
                Palette::blueLight(), Palette::blue(), Palette::blueLight(), Palette::blue(),
                Palette::blueLight(), Palette::blue()};
        t[1] = {QColor(27, 44, 82),   QColor(),        Theme::blue(),        QColor(107, 143, 214),
                Palette::blueLight(), Palette::blue(), Palette::blueLight(), Palette::blue(),
                Palette::blueLight(), Palette::teal()};
        t[2] = {QColor(23, 50, 42),    Palette::green(), Theme::green(),        Palette::green(),
                Palette::greenLight(), Palette::green(), Palette::greenLight(), Palette::green(),
                Palette::greenLight(), Palette::teal()};
        t[3] = {QColor(42, 36, 16), Palette::amber(), Theme::amber(),   Palette::amber(), amberLight,
                Palette::amber(),   amberLight,       Palette::amber(), amberLight,       Palette::teal()};
        t[4] = {QColor(43, 21, 24), QColor(),     Theme::red(),    Palette::rose(),      Palette::blueLight(),
                std::nullopt,       std::nullopt, Palette::rose(), Palette::blueLight(), Palette::teal()};
        return t;
    }();
    return table[std::size_t(tone)];
}

// Takes a raw int. Any value other than 2, 3 or 4, including values outside the enum, falls back
// to the idle background.
QColor ringToneBackground(int tone) {
    if (tone == 2 || tone == 3 || tone == 4)
        return ringToneColors(RingTone(tone)).background;
    return ringToneColors(RingTone::idle).background;
}

bool ringEnabled(const StoreSnapshot& s) {
    if (!s.connection.managerLoaded || s.connection.stopping)
        return false;
    // A blocked account may still cancel its attempt or stop its tunnel.
    return !s.session.accountBlocked || s.connection.walking || s.connection.connecting ||
           s.connection.status == TunnelStatus::active;
}

std::vector<bool> ringTrace(const StoreSnapshot& s, RingTone tone) {
    std::vector<bool> trace;
    if (tone != RingTone::connected && tone != RingTone::trouble)
        return trace;
    // Keeps at most the newest 60 samples. Stepping back `count` from end() stays in range because
    // count never exceeds size; with 75 samples the loop starts at index 15.
    const std::size_t count = std::min<std::size_t>(s.monitor.samples.size(), 60);
    trace.reserve(count);
    for (auto it = s.monitor.samples.end() - std::ptrdiff_t(count); it != s.monitor.samples.end(); ++it)
        trace.push_back(it->latencyMs.has_value());
    return trace;
}

// Stages 0 and 1, and any negative stage, give 0.35. Stage 2 gives 0.62, and every stage from 3 up
// gives 0.88.
double stepProgress(int connectStage) {
    if (connectStage < 2)
        return 0.35;
    return connectStage == 2 ? 0.62 : 0.88;
}

RingTick ringTick(int k, const std::vector<bool>& trace, RingTone tone) {
    const RingToneColors& colors = ringToneColors(tone);
    const int n = int(trace.size());
    // The trace is right-aligned on the sixty ticks: with n samples, tick k shows sample k-(60-n).
    // For n = 10, ticks 50 to 59 show samples 0 to 9 and tick 52 reads trace[2]. Ticks before the
    // data get 0.3 opacity, but with no trace at all every tick gets 0.8.
    const bool hasData = n > 0 && k >= 60 - n;
    const bool major = k % 5 == 0;
    const bool unanswered = hasData && !trace[std::size_t(k - (60 - n))];
    RingTick tick;
    const double opacity = (n == 0 || hasData) ? 0.8 : 0.3;
    tick.color = major ? colors.majorTick : withAlpha(colors.tick, opacity);
    // An unanswered sample turns even a major tick red and makes it 1.8 wide.
    if (unanswered)
        tick.color = Theme::red();
    tick.width = (major || unanswered) ? 1.8 : 1.1;
    // Connecting ticks sit further out and are shorter.
    if (tone == RingTone::connecting) {
        tick.radius = 0.965;
        tick.length = major ? 0.05 : 0.03;
    } else {
        tick.radius = 0.94;
        tick.length = major ? 0.085 : 0.05;
    }
    return tick;
}

std::array<StepArcFill, 4> stepArcFills(double progress) {
    std::array<StepArcFill, 4> arcs;
    for (int j = 0; j < 4; ++j) {
        StepArcFill& arc = arcs[std::size_t(j)];
        // Arc j starts at 90j-80 degrees and runs up to 70, so 20-degree gaps separate the arcs. f
        // is the filled share of arc j. For progress 0.62, f is 2.48, 1.48, 0.48 and -0.52: arcs 0
        // and 1 are full and green, arc 2 is blue over 33.6 degrees, and arc 3 keeps its zero
        // span.
        arc.startDegrees = 90.0 * j - 80.0;
        const double f = 4.0 * progress - j;
        if (f >= 1) {
            arc.spanDegrees = 70;
            arc.color = Theme::green();
        } else if (f > 0.01) {
            arc.spanDegrees = 70 * f;
            arc.color = Palette::blue();
        }
    }
    return arcs;
}

double ringTime(const QDateTime& now) {
    // The result lies in [0, 36000) for times after 2001, so it wraps every ten hours. For earlier
    // times it is negative, because fmod keeps the sign of its argument.
    return std::fmod(secondsSince2001(now), 36000.0);
}

std::pair<double, double> heartbeatTrim(const QDateTime& now) {
    // x runs from 0 to 1.4 over a 2.24 s cycle, and the lit segment is [x-0.35, x] clamped to [0,
    // 1]. At x = 0.2 it is [0, 0.2], and at x = 1.2 it is [0.85, 1]. Once x is past 1.35 both ends
    // are 1, so nothing is lit until the cycle restarts.
    const double x = std::fmod(secondsSince2001(now) / 1.6, 1.4);
    return {std::clamp(x - 0.35, 0.0, 1.0), std::clamp(x, 0.0, 1.0)};
}

TimerBlocks timerBlocks(const std::optional<QDateTime>& since, const QDateTime& now) {
    TimerBlocks blocks;
    if (since)
        blocks.total = std::max<qint64>(0, since->msecsTo(now) / 1000);
    blocks.hours = blocks.total / 3600;
    blocks.minutes = (blocks.total % 3600) / 60;
    blocks.seconds = blocks.total % 60;
    return blocks;
}

double easedProgress(double from, double to, double elapsed) {
    // A cubic ease-in-out over 0.7 s. At 0.175 s, x is 0.25 and eased is 0.0625; at 0.35 s it is
    // halfway. A negative elapsed time stays at `from`, and anything past 0.7 s stays at `to`.
    const double x = std::clamp(elapsed / 0.7, 0.0, 1.0);
    const double eased = x < 0.5 ? 4 * x * x * x : 1 - std::pow(-2 * x + 2, 3) / 2;
    return from + (to - from) * eased;
}

QString elapsedLine(const std::optional<QDateTime>& startedAt, int failedServers, const QDateTime& now) {
    const QString blank = QStringLiteral(" ");
    if (!startedAt)
        return blank;
    const double x = double(startedAt->msecsTo(now)) / 1000.0;
    // From 25 s on, a failed server replaces the counter with the message. From 3 s the seconds
    // are shown truncated, so 7.9 s reads "7 s".
    if (x >= 25 && failedServers > 0)
        return translate(QStringLiteral("Some servers are blocked here. Trying the next…"));
    if (x >= 3)
        return QString::number(qint64(x)) + QStringLiteral(" s");
    return blank;
}

QString modeDisplayName(const QString& connectionMode) {
    if (connectionMode == QLatin1String("gaming"))
        return translate(QStringLiteral("Gaming"));
    if (connectionMode == QLatin1String("flux"))
        return translate(QStringLiteral("Resilient"));
    return translate(QStringLiteral("Normal"));
}

QString ringAccessibilityLabel(const StoreSnapshot& s) {
    // Joins two separately translated phrases with ". ".
    const auto pair = [](const char* first, const char* second) {
        return translate(QString::fromUtf8(first)) + QStringLiteral(". ") +
               translate(QString::fromUtf8(second));
    };
    // The checks run in the same order as ringTone, but the blocked label is only reached when the
    // ring is neither connected nor connecting.
    if (s.connection.stopping)
        return translate(QStringLiteral("Disconnecting…"));
    if (s.connection.connected)
        return pair("Connected", "Click to disconnect");
    if (s.connection.connecting)
        return pair("Connecting", "Click to cancel");
    if (s.session.accountBlocked)
        return translate(QStringLiteral("Can't connect"));
    return pair("Disconnected", "Click to connect");
}

namespace {

// Empty when there is no preferred node or when no latency is recorded for its id.
std::optional<int> preferredLatency(const StoreSnapshot& s) {
    if (!s.connection.preferredNode)
        return std::nullopt;
    const auto found = s.connection.routeLatencies.constFind(s.connection.preferredNode->id);
    if (found == s.connection.routeLatencies.cend())
        return std::nullopt;
    return *found;
}

ConnectedFaceModel connectedFace(const StoreSnapshot& s, RingTone tone, const QDateTime& now,
                                 bool reduceMotion) {
    ConnectedFaceModel face;
    face.trouble = tone == RingTone::trouble;
    face.tone = ringToneColors(tone).face;
    if (face.trouble) {
        // In trouble, "No answer" means connected with a silent link, and "Reconnecting" means
        // connecting while the dashboard is connected. The status is uppercased after translation.
        face.status =
            translate(s.connection.connected ? QStringLiteral("No answer") : QStringLiteral("Reconnecting"))
                .toUpper();
        face.statusColor = Palette::amber();
    } else {
        face.status = translate(QStringLiteral("PROTECTED"));
        face.statusColor = QColor(110, 231, 168);
    }
    face.timer = timerBlocks(s.connection.connectedSince, now);
    face.spokenTimer = durationText(face.timer.total);
    if (const std::optional<double> latency = lastLatencyMs(s.monitor.samples))
        face.latency = QString::number(qint64(*latency)) + QStringLiteral(" ms");
    else
        face.latency = translate(QStringLiteral("Measuring"));
    face.quality = translate(linkQualityWord(s.monitor.samples));
    face.barsColor = face.trouble ? Palette::slate() : face.tone;
    // The sweep is off under reduced motion and in trouble.
    face.sweep = !reduceMotion && !face.trouble;
    return face;
}

ConnectingFaceModel connectingFace(const StoreSnapshot& s, double progress, const QDateTime& now) {
    ConnectingFaceModel face;
    // Shows the stage counted from 1, capped at 4.
    face.step = platform::formatLocalized(translate(QStringLiteral("STEP %d OF 4")),
                                          {QString::number(std::min(s.connection.connectStage + 1, 4))});
    face.title = s.connection.phaseText ? *s.connection.phaseText : translate(QStringLiteral("Connecting"));
    face.progress = progress;
    face.percent = QString::number(int(progress * 100)) + QStringLiteral("%");
    face.elapsed = elapsedLine(s.connection.connectStartedAt, s.connection.failedServers, now);
    return face;
}

} // namespace

RingViewModel ringModel(const StoreSnapshot& s, const QDateTime& now, bool reduceMotion) {
    RingViewModel m;
    m.tone = ringTone(s);
    m.enabled = ringEnabled(s);
    m.trace = ringTrace(s, m.tone);
    m.progress = stepProgress(s.connection.connectStage);
    m.accessibilityLabel = ringAccessibilityLabel(s);

    // Stopping is checked first because ringTone gives a stopping tunnel the connecting tone. Only
    // the chosen face's sub-model is filled below; the others keep their defaults.
    if (s.connection.stopping)
        m.face = RingFace::stopping;
    else if (m.tone == RingTone::idle || m.tone == RingTone::blocked)
        m.face = RingFace::idle;
    else if (m.tone == RingTone::connecting)
        m.face = RingFace::connecting;
    else
        m.face = RingFace::connected;

    switch (m.face) {
    case RingFace::idle:
        if (s.session.accountBlocked) {
            m.idle.title = translate(QStringLiteral("Can't connect"));
            m.idle.titleColor = Palette::rose();
        } else {
            m.idle.title = translate(QStringLiteral("Connect"));
            m.idle.titleColor = Theme::text();
        }
        if (const std::optional<int> latency = preferredLatency(s))
            m.idle.latencyText = QString::number(*latency) + QStringLiteral(" ms");
        break;
    case RingFace::connecting:
        m.connecting = connectingFace(s, m.progress, now);
        break;
    case RingFace::connected:
        m.connected = connectedFace(s, m.tone, now, reduceMotion);
        break;
    case RingFace::stopping:
        break;
    }

    // A hint is given only for the idle tone. Probing comes before a missing preferred node, and
    // only a known node gives the pill with the mode's name.
    if (m.tone == RingTone::idle) {
        if (s.connection.routeProbing) {
            m.hint = {RingHint::Kind::text, translate(QStringLiteral("Finding best node…")), {}};
        } else if (!s.connection.preferredNode) {
            m.hint = {RingHint::Kind::text, translate(QStringLiteral("Click to connect")), {}};
        } else {
            m.hint = {RingHint::Kind::pill,
                      platform::formatLocalized(translate(QStringLiteral("Ready on %@")),
                                                {s.connection.preferredNode->name}),
                      modeDisplayName(s.connection.connectionMode)};
        }
    }
    return m;
}
