/*
 * Turns a connection mode string into what the mode card shows: a label, accent and fill colours,
 * a translated subtitle, and the Normal and Gaming tiles a user can pick. Every lookup goes
 * through kindOf, so any string other than "gaming" and "flux" renders as Normal. modeCardModel
 * reads one ConnectionSnapshot and combines these lookups with the offered modes, the lock and
 * busy flags, the panel's message and the Pelorin flag.
 */
#include "ui/home/cards/ModeViewModel.h"

#include "config/Translate.h"
#include "ui/common/Palette.h"

namespace {

enum class ModeKind { normal, gaming, flux };

// Exact, case-sensitive match; "dpi", "normal", an empty string and any unknown value all fall to
// normal.
ModeKind kindOf(const QString& mode) {
    if (mode == u"gaming")
        return ModeKind::gaming;
    if (mode == u"flux")
        return ModeKind::flux;
    return ModeKind::normal;
}

// Function-local statics are built once on first use and shared by modeBackground and the tiles,
// so both paint the same fill.
const QColor& normalFill() {
    static const QColor colour(15, 29, 56);
    return colour;
}
const QColor& gamingFill() {
    static const QColor colour(15, 42, 28);
    return colour;
}

} // namespace

// Returns English text; modeCardModel translates it for the badge.
QString modeLabel(const QString& mode) {
    switch (kindOf(mode)) {
    case ModeKind::gaming:
        return QStringLiteral("Gaming");
    case ModeKind::flux:
        return QStringLiteral("Resilient");
    case ModeKind::normal:
        break;
    }
    return QStringLiteral("Normal");
}

QColor modeAccent(const QString& mode) {
    switch (kindOf(mode)) {
    case ModeKind::gaming:
        return Palette::green();
    case ModeKind::flux:
        return Palette::teal();
    case ModeKind::normal:
        break;
    }
    return Palette::blue();
}

QColor modeBackground(const QString& mode) {
    switch (kindOf(mode)) {
    case ModeKind::gaming:
        return gamingFill();
    case ModeKind::flux:
        return QColor(10, 36, 38);
    case ModeKind::normal:
        break;
    }
    return normalFill();
}

QString modeSubtitle(const QString& mode) {
    switch (kindOf(mode)) {
    case ModeKind::gaming:
        return translate(QStringLiteral("Low, stable latency"));
    case ModeKind::flux:
        return translate(
            QStringLiteral("Resilient is not available on Linux yet. This computer uses a Normal route."));
    case ModeKind::normal:
        break;
    }
    return translate(QStringLiteral("Standard connection"));
}

// With no selectable modes listed, the current mode stands alone: an empty list and mode "gaming"
// give only the Gaming tile, and mode "flux" gives no tile.
QStringList offeredModes(const ConnectionSnapshot& state) {
    return state.connectionModeSelectable.isEmpty() ? QStringList{state.connectionMode}
                                                    : state.connectionModeSelectable;
}

// Normal counts as offered under either raw name, "dpi" or "normal".
bool includesNormalMode(const ConnectionSnapshot& state) {
    const QStringList offered = offeredModes(state);
    return offered.contains(QStringLiteral("dpi")) || offered.contains(QStringLiteral("normal"));
}

bool includesGamingMode(const ConnectionSnapshot& state) {
    return offeredModes(state).contains(QStringLiteral("gaming"));
}

ModeCardModel modeCardModel(const ConnectionSnapshot& state) {
    ModeCardModel model;
    model.title = translate(QStringLiteral("Connection mode"));
    model.badge = translate(modeLabel(state.connectionMode));
    model.accent = modeAccent(state.connectionMode);
    model.background = modeBackground(state.connectionMode);
    model.subtitle = modeSubtitle(state.connectionMode);
    model.spinner = state.connectionModeBusy;
    // Tiles stay listed but inert while the mode is locked or a change is still running.
    const bool enabled = !state.connectionModeLocked && !state.connectionModeBusy;
    const ModeKind kind = kindOf(state.connectionMode);
    // Tile order is fixed, Normal then Gaming, and a Normal tap sends "dpi". Selection is judged
    // by kindOf, so a current mode of "dpi" or "normal" marks the Normal tile.
    if (includesNormalMode(state))
        model.tiles.push_back({Symbol::boltFill, translate(QStringLiteral("Normal")),
                               translate(QStringLiteral("Fastest")), Palette::blue(), normalFill(),
                               QStringLiteral("dpi"), kind == ModeKind::normal, enabled});
    if (includesGamingMode(state))
        model.tiles.push_back({Symbol::gamecontrollerFill, translate(QStringLiteral("Gaming")),
                               translate(QStringLiteral("Low ping")), Palette::green(), gamingFill(),
                               QStringLiteral("gaming"), kind == ModeKind::gaming, enabled});
    // The lock notice takes precedence over the panel's message, and an empty message leaves the
    // notice unset.
    if (state.connectionModeLocked)
        model.notice = translate(QStringLiteral("Connection mode is locked on this account"));
    else if (state.connectionModeMessage && !state.connectionModeMessage->isEmpty())
        model.notice = *state.connectionModeMessage;
    model.pelorin = state.pelorin;
    model.pelorinLine = translate(state.pelorin ? QStringLiteral("On · smarter route picks")
                                                : QStringLiteral("Off · route picks without AI"));
    return model;
}
