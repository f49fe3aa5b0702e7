#pragma once

#include "ui/common/SheetRouter.h"
#include "ui/home/VektamorDashboard.h"

// Every dashboard block's widget maker: steps, kill switch, local sites, devices, routes, mode,
// strip, monitor and account.
BlockFactories cardBlockFactories();

// The servers sheet for the root view's sheet router, choosing through the store.
SheetRouter::Factory serversSheetFactory();
