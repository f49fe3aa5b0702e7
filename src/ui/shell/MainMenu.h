#pragma once

#include <QMenuBar>
#include <functional>

// What the main menu's commands do; the tunnel-manager commands have no handler here and show
// disabled.
struct MainMenuHandlers {
    std::function<void()> about;
    std::function<void()> confirmAndQuit;
};

// The main window's menu bar: application, File, Edit, Tunnel and Window menus, with Ctrl where
// the desktop of origin uses Command. Every item has an object name, for tests.
class MainMenu final : public QMenuBar {
    Q_OBJECT
public:
    MainMenu(MainMenuHandlers handlers, QWidget* window);
};
