#pragma once

#include "ui/manager/ManagerServices.h"

#include <functional>

class QWidget;
class TunnelsManager;

// Opens the open panel on the source's window and imports the chosen ".conf" and ".zip" files
// into the manager, with at most one alert. Nothing without a source; a cancelled panel, or a
// manager gone meanwhile, imports nothing and shows nothing.
void presentImportPanel(TunnelsManager* manager, QWidget* source, const ManagerServices& services,
                        std::function<void()> completion = {});
