#pragma once

#include "app/VektamorStoreTypes.h"

#include <QDialog>
#include <QObject>
#include <QPointer>
#include <QSize>
#include <functional>
#include <map>
#include <optional>

class CoalescedRefresh;
class VektamorStore;

// The sheet views and the settings tab a sheet opens on.
enum class SheetView { settings, servers, diagnostics, layout };
enum class SettingsTab { bypass, inbox };

struct SheetRoute {
    SheetView view;
    std::optional<SettingsTab> tab; // settings view only
    bool operator==(const SheetRoute&) const = default;
};

// Which view a store sheet opens, with which tab.
SheetRoute sheetRoute(VektamorSheet sheet);

// Presents the store's one sheet as a window-modal dialog over the window and keeps the two in
// step: a new sheet value replaces the dialog, none closes it, and a dialog the user dismisses
// sets the value back to none while the value still names it. Each presentation builds its view
// anew.
class SheetRouter : public QObject {
    Q_OBJECT
public:
    // Builds a sheet's content; `dialog` is its parent, and accepting or rejecting it dismisses.
    using Factory = std::function<QWidget*(VektamorStore& store, const SheetRoute& route, QDialog& dialog)>;

    static constexpr QSize kMinimumSize{440, 560};
    static constexpr QSize kIdealSize{460, 640};

    SheetRouter(VektamorStore& store, QWidget* window);
    ~SheetRouter() override;

    // A view without a factory opens an empty sheet.
    void setFactory(SheetView view, Factory factory);

    QDialog* dialog() const { return m_dialog; }
    std::optional<VektamorSheet> shownSheet() const { return m_shown; }

private:
    void follow();
    void closeDialog();

    VektamorStore& m_store;
    QPointer<QWidget> m_window;
    std::map<SheetView, Factory> m_factories;
    QPointer<QDialog> m_dialog;
    std::optional<VektamorSheet> m_shown;
    CoalescedRefresh* m_refresh;
};
