/*
 * Opens the file dialog for .conf and .zip files and passes the chosen paths to TunnelImporter.
 * Adding goes to the manager, and alerts go to the alert service on the source widget. The manager
 * and the source are held as QPointers because the callback runs after the dialog closes.
 */
#include "ui/manager/ImportPanel.h"

#include "platform/Strings.h"
#include "tunnel/TunnelsManager.h"
#include "ui/manager/model/TunnelImporter.h"

#include <QPointer>
#include <QWidget>

void presentImportPanel(TunnelsManager* manager, QWidget* source, const ManagerServices& services,
                        std::function<void()> completion) {
    if (!source || !services.fileDialogs)
        return;
    services.fileDialogs->openFiles(
        source, platform::localizedString(QStringLiteral("macSheetButtonImport")),
        {QStringLiteral("conf"), QStringLiteral("zip")},
        [manager = QPointer<TunnelsManager>(manager), source = QPointer<QWidget>(source), services,
         completion](const QStringList& paths) {
            // A manager deleted while the dialog was open, or an empty selection, ends here, and
            // completion is not called.
            if (!manager || paths.isEmpty())
                return;
            TunnelImportServices importServices;
            importServices.addMultiple = TunnelImportServices::addingTo(manager);
            importServices.presentAlert =
                [source, alerts = services.alerts](const AlertText& alert, std::function<void()> presented) {
                    if (alerts)
                        alerts->presentAlert(alert.title, alert.message, source, std::move(presented));
                    else if (presented)
                        presented();
                };
            TunnelImporter::importFromFiles(paths, importServices, completion);
        });
}
