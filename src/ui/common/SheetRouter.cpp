/*
 * Maps store sheet values to views and keeps one dialog in step with the store's sheet. The
 * store's sheetChanged goes through a CoalescedRefresh to follow(). follow() compares the wanted
 * sheet with m_shown, closes any old dialog and builds a new one, whose content comes from the
 * factory registered for the route's view. When the user closes a dialog, its finished handler
 * clears the router's state and dismisses the store's value only if that value still names the
 * sheet. closeDialog disconnects before hiding, so closures the store starts never write back.
 */
#include "ui/common/SheetRouter.h"

#include "app/VektamorStore.h"
#include "ui/common/CoalescedRefresh.h"
#include "ui/common/Palette.h"

#include <QVBoxLayout>

// Both settings and inbox open the settings view, on different tabs. The return after the switch
// covers a value outside the named cases.
SheetRoute sheetRoute(VektamorSheet sheet) {
    switch (sheet) {
    case VektamorSheet::settings:
        return {SheetView::settings, SettingsTab::bypass};
    case VektamorSheet::inbox:
        return {SheetView::settings, SettingsTab::inbox};
    case VektamorSheet::servers:
        return {SheetView::servers, std::nullopt};
    case VektamorSheet::diagnostics:
        return {SheetView::diagnostics, std::nullopt};
    case VektamorSheet::layout:
        return {SheetView::layout, std::nullopt};
    }
    return {SheetView::settings, SettingsTab::bypass};
}

SheetRouter::SheetRouter(VektamorStore& store, QWidget* window)
    : QObject(window), m_store(store), m_window(window),
      m_refresh(new CoalescedRefresh([this] { follow(); }, this)) {
    connect(&store, &VektamorStore::sheetChanged, m_refresh, &CoalescedRefresh::request);
    m_refresh->request();
}

SheetRouter::~SheetRouter() {
    closeDialog();
}

void SheetRouter::setFactory(SheetView view, Factory factory) {
    m_factories[view] = std::move(factory);
}

void SheetRouter::closeDialog() {
    // m_shown is cleared even when no dialog is open. deleteLater defers deletion until control is
    // back in the event loop.
    m_shown.reset();
    if (!m_dialog)
        return;
    QDialog* dialog = m_dialog;
    m_dialog = nullptr;
    // Closed by the store: its own dismissal must not write the value back.
    dialog->disconnect(this);
    dialog->hide();
    dialog->deleteLater();
}

void SheetRouter::follow() {
    const std::optional<VektamorSheet> wanted = m_store.sheet();
    // Nothing to do when the same sheet is still up, or when none is wanted and none is shown. If
    // the QPointer has gone null while m_shown still names the sheet, the sheet is rebuilt.
    if (wanted == m_shown && (m_dialog || !wanted))
        return;
    closeDialog();
    if (!wanted || !m_window)
        return;

    auto* dialog = new QDialog(m_window);
    dialog->setObjectName(QStringLiteral("sheet"));
    dialog->setWindowModality(Qt::WindowModal);
    dialog->setMinimumSize(kMinimumSize);
    dialog->resize(kIdealSize);
    useDarkAppearance(dialog);
    dialog->setAutoFillBackground(true);
    auto* layout = new QVBoxLayout(dialog);
    layout->setContentsMargins(0, 0, 0, 0);
    const SheetRoute route = sheetRoute(*wanted);
    const auto factory = m_factories.find(route.view);
    // A view with no entry, or with an empty std::function, gets a blank widget.
    QWidget* content = factory != m_factories.end() && factory->second
                           ? factory->second(m_store, route, *dialog)
                           : new QWidget(dialog);
    content->setObjectName(QStringLiteral("sheetContent"));
    layout->addWidget(content);

    m_dialog = dialog;
    m_shown = wanted;
    // The handler keeps its own copy of the presented sheet. The first check ignores a dialog that
    // has already been replaced.
    connect(dialog, &QDialog::finished, this, [this, dialog, presented = *wanted] {
        if (m_dialog != dialog)
            return;
        m_dialog = nullptr;
        m_shown.reset();
        dialog->deleteLater();
        // A sheet that hands over to another closes while the value already names the next one:
        // only a value that still names this sheet is cleared.
        if (m_store.sheet() == presented)
            m_store.dismissSheet();
        else
            m_refresh->request();
    });
    // open() returns at once; the dialog stays window-modal over m_window.
    dialog->open();
}
