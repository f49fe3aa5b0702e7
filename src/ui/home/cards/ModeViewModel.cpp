#include "ui/home/cards/ModeViewModel.h"

#include "app/VektamorStore.h"
#include "config/Translate.h"
#include "ui/common/Palette.h"

namespace {

enum class ModeKind { normal, gaming, flux };

ModeKind kindOf(const QString& mode) {
    if (mode == u"gaming")
        return ModeKind::gaming;
    if (mode == u"flux")
        return ModeKind::flux;
    return ModeKind::normal;
}

const QColor& normalFill() {
    static const QColor colour(15, 29, 56);
    return colour;
}
const QColor& gamingFill() {
    static const QColor colour(15, 42, 28);
    return colour;
}

} // namespace

ModeState modeState(const VektamorStore& store) {
    return {store.connectionMode(),        store.connectionModeSelectable(), store.connectionModeLocked(),
            store.connectionModeMessage(), store.connectionModeBusy(),       store.pelorinRouting()};
}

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

QStringList offeredModes(const ModeState& state) {
    return state.selectable.isEmpty() ? QStringList{state.mode} : state.selectable;
}

bool includesNormalMode(const ModeState& state) {
    const QStringList offered = offeredModes(state);
    return offered.contains(QStringLiteral("dpi")) || offered.contains(QStringLiteral("normal"));
}

bool includesGamingMode(const ModeState& state) {
    return offeredModes(state).contains(QStringLiteral("gaming"));
}

ModeCardModel modeCardModel(const ModeState& state) {
    ModeCardModel model;
    model.badge = translate(modeLabel(state.mode));
    model.accent = modeAccent(state.mode);
    model.background = modeBackground(state.mode);
    model.subtitle = modeSubtitle(state.mode);
    model.spinner = state.busy;
    const bool enabled = !state.locked && !state.busy;
    const ModeKind kind = kindOf(state.mode);
    if (includesNormalMode(state))
        model.tiles.push_back({Symbol::boltFill, translate(QStringLiteral("Normal")),
                               translate(QStringLiteral("Fastest")), Palette::blue(), normalFill(),
                               QStringLiteral("dpi"), kind == ModeKind::normal, enabled});
    if (includesGamingMode(state))
        model.tiles.push_back({Symbol::gamecontrollerFill, translate(QStringLiteral("Gaming")),
                               translate(QStringLiteral("Low ping")), Palette::green(), gamingFill(),
                               QStringLiteral("gaming"), kind == ModeKind::gaming, enabled});
    if (state.locked)
        model.notice = translate(QStringLiteral("Connection mode is locked on this account"));
    else if (state.message && !state.message->isEmpty())
        model.notice = *state.message;
    model.pelorin = state.pelorin;
    model.pelorinLine = translate(state.pelorin ? QStringLiteral("On · smarter route picks")
                                                : QStringLiteral("Off · route picks without AI"));
    return model;
}
