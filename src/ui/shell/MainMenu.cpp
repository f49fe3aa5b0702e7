/*
 * Builds the main window's menu bar from string keys: each key is both the item's object name and,
 * through platform::localizedString, its visible text. Items with a handler in MainMenuHandlers
 * call it, window commands act straight on `window`, and Edit commands are passed by slot name to
 * whichever widget has the focus when they run. The View log, file and tunnel commands are added
 * but left disabled.
 */
#include "ui/shell/MainMenu.h"

#include "platform/Strings.h"

#include <QApplication>
#include <QKeySequence>

namespace {

QString text(const char* key) {
    return platform::localizedString(QLatin1String(key));
}

// The key serves twice, so a test finds an item by its key whatever the language. The empty
// default shortcut leaves the item without one.
QAction* addItem(QMenu* menu, const char* key, const QKeySequence& shortcut = {}) {
    QAction* action = menu->addAction(text(key));
    action->setObjectName(QLatin1String(key));
    action->setShortcut(shortcut);
    return action;
}

// Edit commands go to the widget with the focus, as the responder chain would take them.
void sendToFocus(const char* slot) {
    // With no focused widget the command does nothing. A widget without a slot of that name makes
    // invokeMethod return false, which is ignored here.
    if (QWidget* focus = QApplication::focusWidget())
        QMetaObject::invokeMethod(focus, slot);
}

} // namespace

MainMenu::MainMenu(MainMenuHandlers handlers, QWidget* window) : QMenuBar(window) {
    setObjectName(QStringLiteral("MainMenu"));
    // The application menu has no title of its own on this desktop: it is named after the program.
    QMenu* app = addMenu(QStringLiteral("Vektamor"));
    // The handler is copied into the lambda, so the menu keeps its own callable. `about` and
    // `confirmAndQuit` must hold one: calling an empty std::function throws.
    connect(addItem(app, "macMenuAbout"), &QAction::triggered, this, [h = handlers.about] { h(); });
    app->addSeparator();
    addItem(app, "macMenuViewLog")->setEnabled(false);
    app->addSeparator();
    // The window is the connection's context object, so the connection ends when the window is
    // destroyed.
    connect(addItem(app, "macMenuHideApp", QKeySequence(Qt::CTRL | Qt::Key_H)), &QAction::triggered, window,
            [window] { window->showMinimized(); });
    app->addSeparator();
    // Quit goes through the handler, which asks first, rather than exiting here.
    connect(addItem(app, "macMenuQuit", QKeySequence(Qt::CTRL | Qt::Key_Q)), &QAction::triggered, this,
            [h = handlers.confirmAndQuit] { h(); });

    QMenu* file = addMenu(text("macMenuFile"));
    addItem(file, "macMenuAddEmptyTunnel", QKeySequence(Qt::CTRL | Qt::Key_N))->setEnabled(false);
    addItem(file, "macMenuImportTunnels", QKeySequence(Qt::CTRL | Qt::Key_O))->setEnabled(false);
    file->addSeparator();
    addItem(file, "macMenuExportTunnels")->setEnabled(false);
    file->addSeparator();
    // close() sends a close event, so the window's own close rule still decides whether it goes.
    connect(addItem(file, "macMenuCloseWindow", QKeySequence(Qt::CTRL | Qt::Key_W)), &QAction::triggered,
            window, [window] { window->close(); });

    QMenu* edit = addMenu(text("macMenuEdit"));
    // The slot names are those of Qt's text widgets (undo, redo, cut, copy, paste, selectAll),
    // called on whichever one has the focus at that moment.
    connect(addItem(edit, "macMenuUndo", QKeySequence(Qt::CTRL | Qt::Key_Z)), &QAction::triggered, this,
            [] { sendToFocus("undo"); });
    connect(addItem(edit, "macMenuRedo", QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Z)), &QAction::triggered,
            this, [] { sendToFocus("redo"); });
    edit->addSeparator();
    connect(addItem(edit, "macMenuCut", QKeySequence(Qt::CTRL | Qt::Key_X)), &QAction::triggered, this,
            [] { sendToFocus("cut"); });
    connect(addItem(edit, "macMenuCopy", QKeySequence(Qt::CTRL | Qt::Key_C)), &QAction::triggered, this,
            [] { sendToFocus("copy"); });
    connect(addItem(edit, "macMenuPaste", QKeySequence(Qt::CTRL | Qt::Key_V)), &QAction::triggered, this,
            [] { sendToFocus("paste"); });
    edit->addSeparator();
    connect(addItem(edit, "macMenuSelectAll", QKeySequence(Qt::CTRL | Qt::Key_A)), &QAction::triggered, this,
            [] { sendToFocus("selectAll"); });
    // The text fields handle these keys themselves; the menu only shows them.
    for (QAction* action : edit->actions())
        action->setShortcutContext(Qt::WidgetShortcut);

    // The tunnel manager is not part of the running application: its commands stay disabled.
    QMenu* tunnel = addMenu(text("macMenuTunnel"));
    addItem(tunnel, "macMenuToggleStatus", QKeySequence(Qt::CTRL | Qt::Key_T))->setEnabled(false);
    tunnel->addSeparator();
    addItem(tunnel, "macMenuEditTunnel", QKeySequence(Qt::CTRL | Qt::Key_E))->setEnabled(false);
    addItem(tunnel, "macMenuDeleteSelected")->setEnabled(false);

    QMenu* windows = addMenu(text("macMenuWindow"));
    connect(addItem(windows, "macMenuMinimize", QKeySequence(Qt::CTRL | Qt::Key_M)), &QAction::triggered,
            window, [window] { window->showMinimized(); });
    connect(addItem(windows, "macMenuZoom"), &QAction::triggered, window,
            [window] { window->isMaximized() ? window->showNormal() : window->showMaximized(); });
    windows->addSeparator();
    // F11 has no Ctrl, unlike the other items. A full-screen window goes back to normal, any other
    // goes full screen.
    connect(addItem(windows, "macMenuFullScreen", QKeySequence(Qt::Key_F11)), &QAction::triggered, window,
            [window] { window->isFullScreen() ? window->showNormal() : window->showFullScreen(); });
}
