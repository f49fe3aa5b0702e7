#include "ui/home/cards/CardBlocks.h"

#include "ui/home/cards/ModeCard.h"
#include "ui/home/cards/ReadoutStrip.h"
#include "ui/home/cards/RouteBar.h"
#include "ui/home/cards/ServersSheet.h"
#include "ui/home/cards/SessionMonitorCard.h"

BlockFactories cardBlockFactories() {
    return {
        {VektamorBlock::routes, [](VektamorStore* store) { return new RouteBar(*store); }},
        {VektamorBlock::mode, [](VektamorStore* store) { return new ModeCard(*store); }},
        {VektamorBlock::strip, [](VektamorStore* store) { return new ReadoutStrip(*store); }},
        {VektamorBlock::monitor, [](VektamorStore* store) { return new SessionMonitorCard(*store); }},
    };
}

SheetRouter::Factory serversSheetFactory() {
    return [](VektamorStore& store, const SheetRoute&, QDialog& dialog) -> QWidget* {
        return makeServersSheet(store, dialog);
    };
}
