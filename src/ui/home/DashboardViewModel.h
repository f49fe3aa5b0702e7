#pragma once

#include "app/StoreSnapshots.h"

#include <QColor>
#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

// The dashboard's cards. The raw value of each is its name.
enum class VektamorBlock { steps, strip, routes, mode, kill, local, monitor, account, devices };

QString blockId(VektamorBlock block);
std::optional<VektamorBlock> blockFromId(const QString& id);
// The card's title in the layout editor, translated.
QString blockTitle(VektamorBlock block);

// "connected" or "home".
QString screenKey(bool dashboardConnected);
QStringList defaultBlocks(bool dashboardConnected);
// The saved order of the current screen over its defaults; ids that name no block are dropped,
// hidden blocks kept.
QList<VektamorBlock> dashboardBlocks(const StoreSnapshot& s);

struct PinnedNotice {
    QString subject;
    std::optional<QString> body;
};
// The first persistent unread inbox item.
std::optional<PinnedNotice> pinnedNotice(const QList<VektamorInboxItem>& inbox);

struct DashboardViewModel {
    QString screen;
    QList<VektamorBlock> shown; // in order, hidden ones left out
    std::optional<PinnedNotice> notice;
    bool maintenance = false;
    bool timeline = false; // the steps block adds the timeline under the strip
    bool local = false;    // the local-sites block has something to show
    QString editLayout;    // the button under the blocks
};
DashboardViewModel dashboardModel(const StoreSnapshot& s);

// One row of the layout editor.
struct LayoutRow {
    QString id;
    QString label;
    bool hidden = false;
    QColor labelColor;
    bool upEnabled = false;
    bool downEnabled = false;
    QString upLabel;
    QString downLabel;
    QString eyeLabel; // "Show: …" or "Hide: …"
};
// `order` is the screen's current order (the store's blockOrder for the sheet's screen).
QList<LayoutRow> layoutRows(const QStringList& order, const VektamorLayoutMap& hidden, const QString& screen);

// The layout editor's own texts, in the language chosen now.
struct LayoutSheetTexts {
    QString title; // also the sheet window's title
    QString reset;
    QString done;
    QString hint;
};
LayoutSheetTexts layoutSheetTexts();
