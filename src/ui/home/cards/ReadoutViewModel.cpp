/*
 * Derives the four readout cells and the check ticks from the monitor samples. Loss, jitter and
 * the Signal count look only at the last 60 samples, while ping comes from lastLatencyMs over the
 * whole list. An absent figure shows an en dash with no unit.
 */
#include "ui/home/cards/ReadoutViewModel.h"

#include "config/Theme.h"
#include "config/Translate.h"
#include "ui/common/Palette.h"
#include "ui/common/WholeNumber.h"

#include <cmath>

namespace {

const QString kNoValue = QStringLiteral("\u2013"); // en dash

// When saturatingInt64 yields nothing, the en dash is shown in place of a number.
QString wholeText(double value) {
    const std::optional<qint64> whole = saturatingInt64(value);
    return whole ? QString::number(*whole) : kNoValue;
}

} // namespace

// An empty list still yields one dim tick, so the strip always has at least one tick to draw.
std::vector<QColor> checkTickColors(const std::vector<std::optional<double>>& checks) {
    if (checks.empty())
        return {Palette::dimTrack()};
    std::vector<QColor> colours;
    colours.reserve(checks.size());
    for (const std::optional<double>& check : checks)
        colours.push_back(check ? Theme::green() : Theme::red());
    return colours;
}

ReadoutModel readoutModel(const std::vector<VektamorMonitorSample>& samples) {
    // With 100 samples the window covers indices 40 to 99, which is 60 entries.
    const std::size_t from = samples.size() > 60 ? samples.size() - 60 : 0;
    std::vector<std::optional<double>> window;
    window.reserve(samples.size() - from);
    int answered = 0;
    for (std::size_t i = from; i < samples.size(); ++i) {
        window.push_back(samples[i].latencyMs);
        answered += samples[i].latencyMs ? 1 : 0;
    }
    const std::optional<double> loss = lossPercent(window);
    const std::optional<double> jitter = jitterMs(window);
    const std::optional<double> ping = lastLatencyMs(samples);

    ReadoutModel model;
    ReadoutCell& pingCell = model.cells[0];
    pingCell.label = translate(QStringLiteral("Ping"));
    if (ping) {
        pingCell.value = wholeText(*ping);
        pingCell.unit = QStringLiteral("ms");
        // Ping turns amber at 300 ms or more.
        pingCell.valueColor = *ping >= 300 ? Palette::amber() : Palette::green();
    } else {
        pingCell.value = kNoValue;
        pingCell.valueColor = Palette::slateLight();
    }
    // Bar heights are fixed and do not change with the samples.
    pingCell.barHeights = {6, 10, 14, 9, 12};
    pingCell.barColor = Palette::green();

    ReadoutCell& signal = model.cells[1];
    signal.label = translate(QStringLiteral("Signal"));
    signal.valueColor = Theme::text();
    if (window.empty()) {
        signal.value = kNoValue;
    } else {
        // Signal reads answered over window size, such as "58" with the unit "/ 60".
        signal.value = QString::number(answered);
        signal.unit = QStringLiteral("/ ") + QString::number(window.size());
    }

    ReadoutCell& lossCell = model.cells[2];
    lossCell.label = translate(QStringLiteral("Loss"));
    lossCell.valueColor = Theme::text();
    if (loss) {
        lossCell.value = QString::number(*loss, 'f', 1);
        lossCell.unit = QStringLiteral("%");
        // Loss shows one decimal and turns amber at 3.0% or more.
        if (*loss >= 3.0)
            lossCell.valueColor = Palette::amber();
    } else {
        lossCell.value = kNoValue;
    }
    lossCell.barHeights = {5, 8, 12, 7, 6};
    lossCell.barColor = Palette::teal();

    ReadoutCell& jitterCell = model.cells[3];
    jitterCell.label = translate(QStringLiteral("Jitter"));
    jitterCell.valueColor = Theme::text();
    if (jitter) {
        jitterCell.value = wholeText(std::round(*jitter));
        jitterCell.unit = QStringLiteral("ms");
    } else {
        jitterCell.value = kNoValue;
    }
    jitterCell.barHeights = {4, 9, 7, 6, 6};
    jitterCell.barColor = QColor(139, 133, 255);

    // Ticks cover the last 8 window entries, oldest first.
    const std::size_t tickFrom = window.size() > 8 ? window.size() - 8 : 0;
    model.ticks = checkTickColors({window.begin() + static_cast<std::ptrdiff_t>(tickFrom), window.end()});
    return model;
}
