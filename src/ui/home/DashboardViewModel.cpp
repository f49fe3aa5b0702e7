/*
 * Decides which dashboard cards show and in what order, and builds the texts for the dashboard and
 * its layout editor. Each block has a fixed id and title in a table indexed by the enum's value. A
 * screen key, "connected" or "home", selects that screen's saved order and hidden ids in the
 * snapshot's layout, and the saved order is merged with the screen's default list. dashboardModel
 * drops hidden ids from the merged order, and layoutRows turns an order list into the editor's
 * rows.
 */
#include "ui/home/DashboardViewModel.h"

#include "config/Theme.h"
#include "config/Translate.h"
#include "ui/common/Palette.h"

#include <array>

namespace {

struct BlockInfo {
    VektamorBlock block;
    const char* id;
    const char* title;
};

// blockId and blockTitle index this table by the enum's value, so the row at each position must
// describe the block with that value. blockFromId, by contrast, searches the rows by id.
constexpr std::array<BlockInfo, 9> kBlocks{{
    {VektamorBlock::steps, "steps", "Connection steps"},
    {VektamorBlock::strip, "strip", "Ping, signal, loss, jitter"},
    {VektamorBlock::routes, "routes", "Best node"},
    {VektamorBlock::mode, "mode", "Connection mode"},
    {VektamorBlock::kill, "kill", "Kill switch"},
    {VektamorBlock::local, "local", "Local sites"},
    {VektamorBlock::monitor, "monitor", "Session monitor"},
    {VektamorBlock::account, "account", "User information"},
    {VektamorBlock::devices, "devices", "Devices on this account"},
}};

} // namespace

QString blockId(VektamorBlock block) {
    return QString::fromLatin1(kBlocks[std::size_t(block)].id);
}

std::optional<VektamorBlock> blockFromId(const QString& id) {
    for (const BlockInfo& info : kBlocks)
        if (id == QLatin1String(info.id))
            return info.block;
    // An id found in no row gives nothing, and dashboardBlocks then leaves it out.
    return std::nullopt;
}

QString blockTitle(VektamorBlock block) {
    // The English title serves as the translation key.
    return translate(QString::fromUtf8(kBlocks[std::size_t(block)].title));
}

QString screenKey(bool dashboardConnected) {
    return dashboardConnected ? QStringLiteral("connected") : QStringLiteral("home");
}

QStringList defaultBlocks(bool dashboardConnected) {
    if (dashboardConnected)
        return {QStringLiteral("strip"), QStringLiteral("kill"), QStringLiteral("monitor"),
                QStringLiteral("local"), QStringLiteral("account")};
    return {QStringLiteral("steps"),  QStringLiteral("routes"), QStringLiteral("mode"),
            QStringLiteral("kill"),   QStringLiteral("local"),  QStringLiteral("account"),
            QStringLiteral("devices")};
}

// The saved order for this screen is merged with the defaults for the current connection state,
// and ids that name no block are dropped.
QList<VektamorBlock> dashboardBlocks(const StoreSnapshot& s) {
    const QString screen = screenKey(s.connection.dashboardConnected);
    QList<VektamorBlock> blocks;
    for (const QString& id :
         mergeBlockOrder(s.layout.order.value(screen), defaultBlocks(s.connection.dashboardConnected)))
        if (const std::optional<VektamorBlock> block = blockFromId(id))
            blocks.append(*block);
    return blocks;
}

// The first item that is persistent and not yet read wins. A missing flag counts as false, and a
// missing subject becomes an empty string.
std::optional<PinnedNotice> pinnedNotice(const QList<VektamorInboxItem>& inbox) {
    for (const VektamorInboxItem& item : inbox)
        if (item.persistent.value_or(false) && !item.read.value_or(false))
            return PinnedNotice{item.subject.value_or(QString()), item.body};
    return std::nullopt;
}

DashboardViewModel dashboardModel(const StoreSnapshot& s) {
    DashboardViewModel m;
    m.screen = screenKey(s.connection.dashboardConnected);
    // Hidden blocks are removed only from the shown list. The merged order itself is left intact.
    const QStringList hidden = s.layout.hidden.value(m.screen);
    for (VektamorBlock block : dashboardBlocks(s))
        if (!hidden.contains(blockId(block)))
            m.shown.append(block);
    m.notice = pinnedNotice(s.session.inbox);
    m.maintenance = s.session.maintenance;
    m.editLayout = translate(QStringLiteral("Edit layout"));
    m.timeline = s.connection.connecting;
    m.local = s.session.orderlessEntitled;
    return m;
}

// Each row can move up unless it is first and down unless it is last: with three ids, row 0 offers
// only down and row 2 only up. An id that names no block uses the id itself as its label.
QList<LayoutRow> layoutRows(const QStringList& order, const VektamorLayoutMap& hidden,
                            const QString& screen) {
    QList<LayoutRow> rows;
    const QStringList hiddenIds = hidden.value(screen);
    for (qsizetype i = 0; i < order.size(); ++i) {
        LayoutRow row;
        row.id = order.at(i);
        const std::optional<VektamorBlock> block = blockFromId(row.id);
        row.label = block ? blockTitle(*block) : row.id;
        row.hidden = hiddenIds.contains(row.id);
        row.labelColor = row.hidden ? Palette::slate() : Theme::text();
        row.upEnabled = i > 0;
        row.downEnabled = i + 1 < order.size();
        // Each button's label ends with the row's label, for example "Move up: Kill switch".
        const QString suffix = QStringLiteral(": ") + row.label;
        row.upLabel = translate(QStringLiteral("Move up")) + suffix;
        row.downLabel = translate(QStringLiteral("Move down")) + suffix;
        row.eyeLabel = translate(row.hidden ? QStringLiteral("Show") : QStringLiteral("Hide")) + suffix;
        rows.append(row);
    }
    return rows;
}

LayoutSheetTexts layoutSheetTexts() {
    return {translate(QStringLiteral("Edit layout")), translate(QStringLiteral("Reset")),
            translate(QStringLiteral("Done")),
            translate(QStringLiteral("Drag a card, or use the arrows. Saved on this device."))};
}
