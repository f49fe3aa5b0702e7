/*
 * Turns a store snapshot into the four-step connect progress: stepStates works out one state per
 * step from the connection flags, and stepPillStyle, stripCells and timelineModel each map those
 * states to text and colours for a different view. timelineSteps supplies each step's wording in
 * to-do, doing, done and detail forms, and timelineModel picks one form per row by state. The
 * functions keep no state of their own and read only the snapshot and the theme and palette
 * colours.
 */
#include "ui/home/cards/StepsViewModel.h"

#include "config/Theme.h"
#include "config/Translate.h"
#include "platform/Strings.h"
#include "ui/common/Palette.h"
#include "ui/home/RingViewModel.h"

#include <algorithm>

// When connected, every step is done. While connecting, each step is set by comparing its index
// with connectStage. Otherwise the account step is done, the route step waits on the route flags,
// and tunnel and live wait.
std::array<VektamorStepState, 4> stepStates(const StoreSnapshot& s) {
    using S = VektamorStepState;
    if (s.connection.connected)
        return {S::done, S::done, S::done, S::done};
    if (s.connection.connecting) {
        std::array<S, 4> states{S::done, S::waiting, S::waiting, S::waiting};
        // The loop starts at 1, so the account step stays done whatever the stage. With
        // connectStage 2 the result is done, done, running, waiting; a stage of 0 leaves steps 1
        // to 3 waiting, and a stage of 4 or more marks them all done.
        for (int index = 1; index < 4; ++index)
            states[std::size_t(index)] = index < s.connection.connectStage    ? S::done
                                         : index == s.connection.connectStage ? S::running
                                                                              : S::waiting;
        return states;
    }
    // Idle case: the route counts as done only when it is ready and no probe is running. For
    // example, routeReady with routeProbing still set shows the route as running.
    return {S::done, (s.connection.routeReady && !s.connection.routeProbing) ? S::done : S::running,
            S::waiting, S::waiting};
}

StepPillStyle stepPillStyle(VektamorStepState state) {
    switch (state) {
    case VektamorStepState::done:
        return {translate(QStringLiteral("Done")), Palette::green(), Palette::green(), QColor(15, 42, 28),
                QColor(28, 90, 56)};
    case VektamorStepState::running:
        return {translate(QStringLiteral("Now")), Palette::blueLight(), Palette::blue(), QColor(15, 29, 56),
                QColor(43, 74, 133)};
    case VektamorStepState::waiting:
        // Waiting breaks out to the shared return below, which also covers any value outside the
        // three enumerators.
        break;
    }
    return {translate(QStringLiteral("Next")), Palette::slateLight(), QColor(75, 91, 128), Theme::cardFill(),
            QColor(36, 51, 82)};
}

std::array<StripCell, 4> stripCells(const StoreSnapshot& s) {
    // Only the untranslated source texts are kept static; each call translates them again.
    static const std::array<const char*, 4> labels{"Account", "Route", "Tunnel", "Live"};
    const std::array<VektamorStepState, 4> states = stepStates(s);
    std::array<StripCell, 4> cells;
    for (std::size_t i = 0; i < 4; ++i) {
        cells[i].label = translate(QString::fromUtf8(labels[i]));
        cells[i].state = states[i];
        // Done labels are green, the running one takes the normal text colour, and waiting ones
        // are dimmed.
        cells[i].labelColor = states[i] == VektamorStepState::done      ? Palette::green()
                              : states[i] == VektamorStepState::running ? Theme::text()
                                                                        : Palette::slateLight();
    }
    return cells;
}

std::array<TimelineStep, 4> timelineSteps(const StoreSnapshot& s) {
    const auto t = [](const char* text) { return translate(QString::fromUtf8(text)); };
    return {{
        {t("Check your account"), t("Checking your account"), t("Account checked"),
         t("Your plan, quota and this device")},
        {t("Choose the best route"), t("Choosing the best route"), t("Best route chosen"),
         s.connection.currentNode ? s.connection.currentNode->name : t("The fastest of the measured routes")},
        {t("Start the tunnel"), t("Starting the tunnel"), t("Tunnel started"),
         t("Waiting for the server to answer")},
        {t("Check the connection"), t("Checking that traffic passes"), t("Traffic passes"),
         t("A short test through the VPN")},
    }};
}

TimelineModel timelineModel(const StoreSnapshot& s) {
    const std::array<VektamorStepState, 4> states = stepStates(s);
    const std::array<TimelineStep, 4> steps = timelineSteps(s);
    TimelineModel m;
    // Counts the done states. While connecting at stage 2 this gives 2 and the text "2 of 4 done";
    // when connected it gives 4.
    const auto done = std::count(states.begin(), states.end(), VektamorStepState::done);
    m.count = platform::formatLocalized(translate(QStringLiteral("%d of 4 done")), {QString::number(done)});
    // The bar comes from connectStage alone, not from the states counted above.
    m.bar = stepProgress(s.connection.connectStage);
    for (std::size_t i = 0; i < 4; ++i) {
        TimelineRow& row = m.rows[i];
        row.detail = steps[i].detail;
        // The number is 1-based and is shown only on rows without a checkmark.
        row.number = QString::number(i + 1);
        switch (states[i]) {
        case VektamorStepState::done:
            row.title = steps[i].done;
            row.titleColor = Theme::text();
            row.badgeFill = QColor(15, 42, 28);
            row.badgeStroke = Theme::green();
            // Only done rows set the checkmark; running and waiting rows keep the default false
            // and show their number.
            row.checkmark = true;
            row.badgeContent = Palette::green();
            break;
        case VektamorStepState::running:
            row.title = steps[i].doing;
            row.titleColor = Theme::text();
            row.badgeFill = QColor(15, 29, 56);
            row.badgeStroke = Theme::blue();
            row.badgeContent = Palette::blueLight();
            break;
        case VektamorStepState::waiting:
            row.title = steps[i].todo;
            row.titleColor = Palette::slateLight();
            row.badgeFill = Theme::cardFill();
            row.badgeStroke = QColor(51, 69, 107);
            row.badgeContent = Palette::slateLight();
            break;
        }
    }
    return m;
}
