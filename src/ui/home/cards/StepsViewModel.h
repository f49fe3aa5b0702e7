/*
 * Declares the four-step progress model: a three-valued state for each step and the pill,
 * strip-cell and timeline structures that the functions build from a StoreSnapshot. Every array
 * has one entry per step, in the same step order as stepStates.
 */
#pragma once

#include "app/StoreSnapshots.h"

#include <QColor>
#include <QString>
#include <array>

enum class VektamorStepState { done, running, waiting };

// Account, Route, Tunnel and Live, in this order.
std::array<VektamorStepState, 4> stepStates(const StoreSnapshot& s);

struct StepPillStyle {
    QString text;
    QColor textColor;
    QColor dot;
    QColor fill;
    QColor stroke;
};
StepPillStyle stepPillStyle(VektamorStepState state);

struct StripCell {
    QString label;
    QColor labelColor;
    VektamorStepState state = VektamorStepState::waiting;
};
std::array<StripCell, 4> stripCells(const StoreSnapshot& s);

struct TimelineStep {
    QString todo;
    QString doing;
    QString done;
    QString detail;
};
std::array<TimelineStep, 4> timelineSteps(const StoreSnapshot& s);

struct TimelineRow {
    QString title;
    QColor titleColor;
    QString detail;
    QColor badgeFill;
    QColor badgeStroke;
    bool checkmark = false; // else the stage number
    QString number;
    QColor badgeContent;
};

struct TimelineModel {
    QString count; // "%d of 4 done"
    // timelineModel overwrites this default on every build.
    double bar = 0.35;
    std::array<TimelineRow, 4> rows;
};
TimelineModel timelineModel(const StoreSnapshot& s);
