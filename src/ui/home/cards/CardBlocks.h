#pragma once

#include "ui/common/SheetRouter.h"
#include "ui/home/VektamorDashboard.h"

// The dashboard blocks these cards provide: routes, mode, strip and monitor. The root view adds
// them to the home folder's own blocks.
BlockFactories cardBlockFactories();

// The servers sheet for the root view's sheet router, choosing through the store.
SheetRouter::Factory serversSheetFactory();
