/*
 * Maps each dashboard block id to a lambda that builds that block's widget from the store pointer,
 * and wraps the servers sheet maker as a sheet router factory.
 */
#include "ui/home/cards/CardBlocks.h"

#include "ui/home/cards/ModeCard.h"
#include "ui/home/cards/ReadoutStrip.h"
#include "ui/home/cards/RouteBar.h"
#include "ui/home/cards/ServersSheet.h"
#include "ui/home/cards/SessionMonitorCard.h"
#include "ui/home/cards/VektamorAccountCard.h"
#include "ui/home/cards/VektamorHomeDevices.h"
#include "ui/home/cards/VektamorKillSwitchRow.h"
#include "ui/home/cards/VektamorOrderlessCard.h"
#include "ui/home/cards/VektamorSteps.h"

#include "app/VektamorStore.h"

BlockFactories cardBlockFactories() {
    return {
        {VektamorBlock::steps, [](VektamorStore* store) { return new VektamorStepsBlock(store); }},
        {VektamorBlock::kill, [](VektamorStore* store) { return new VektamorKillSwitchRow(store); }},
        {VektamorBlock::local, [](VektamorStore* store) { return makeOrderlessCard(store); }},
        {VektamorBlock::devices, [](VektamorStore* store) { return makeHomeDevicesCard(store); }},
        {VektamorBlock::routes, [](VektamorStore* store) { return new RouteBar(*store); }},
        {VektamorBlock::mode, [](VektamorStore* store) { return new ModeCard(*store); }},
        {VektamorBlock::strip, [](VektamorStore* store) { return new ReadoutStrip(*store); }},
        {VektamorBlock::monitor, [](VektamorStore* store) { return new SessionMonitorCard(*store); }},
        {VektamorBlock::account,
         [](VektamorStore* store) -> QWidget* {
             // The account card needs the store itself, so a null store yields no widget.
             if (!store)
                 return nullptr;
             // The card gets a callable that asks the store each time whether the dashboard is
             // connected, not a value fixed now.
             return new VektamorAccountCard(*store, [store] { return store->dashboardConnected(); });
         }},
    };
}

SheetRouter::Factory serversSheetFactory() {
    // The route is ignored; only the store and dialog reach the servers sheet.
    return [](VektamorStore& store, const SheetRoute&, QDialog& dialog) -> QWidget* {
        return makeServersSheet(store, dialog);
    };
}
