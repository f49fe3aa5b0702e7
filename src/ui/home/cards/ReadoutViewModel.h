#pragma once

#include "app/LinkStats.h"

#include <QColor>
#include <QString>
#include <array>
#include <vector>

struct ReadoutCell {
    QString label;
    QString value;
    QString unit; // empty: no unit shown
    QColor valueColor;
    std::vector<int> barHeights; // empty for the Signal cell, which draws check ticks
    QColor barColor;
};

struct ReadoutModel {
    std::array<ReadoutCell, 4> cells; // Ping, Signal, Loss, Jitter
    std::vector<QColor> ticks;        // oldest left; at least one
};

// The colour of each check tick: dark beyond the checks, red unanswered, green answered.
std::vector<QColor> checkTickColors(const std::vector<std::optional<double>>& checks);
ReadoutModel readoutModel(const std::vector<VektamorMonitorSample>& samples);
