#pragma once

#include "tunnel/TunnelErrors.h"
#include "tunnel/TunnelsManager.h"
#include "ui/manager/model/ZipImportExport.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <optional>

// A configuration file's text, or why it could not be had.
struct ConfFileReadResult {
    std::optional<QString> text;
    // The system's description of a failed open or read; absent when the file was refused
    // (not a regular file, too large, not text).
    std::optional<QString> systemErrorDescription;
};

// Reads only regular files, without blocking (a FIFO or device is refused, never waited on), up
// to the size of the largest profile an archive may hold. UTF-8 (with or without a byte-order
// mark) and UTF-16 with a byte-order mark are read; anything else is refused.
ConfFileReadResult readConfFileForImport(const QString& path);

// What an import run needs from outside, so tests can stand in for each part.
struct TunnelImportServices {
    using AddCompletion = std::function<void(unsigned count, std::optional<TunnelsManagerError>)>;

    // Called off the main thread.
    std::function<ConfFileReadResult(const QString& path)> readConfFile = readConfFileForImport;
    // Completes on the main thread.
    std::function<void(const QString& path, std::function<void(ZipImportResult)>)> importZip =
        [](const QString& path, std::function<void(ZipImportResult)> done) {
            ZipImporter::importConfigurations(path, std::move(done));
        };
    std::function<void(QList<TunnelsManager::ConfigurationPointer>, AddCompletion)> addMultiple;
    // Shows one alert and calls the callback once it is shown.
    std::function<void(const AlertText& alert, std::function<void()> presented)> presentAlert;

    // Adds through `manager` (held weakly: once it is gone, nothing is added).
    static std::function<void(QList<TunnelsManager::ConfigurationPointer>, AddCompletion)>
    addingTo(TunnelsManager* manager);
};

namespace TunnelImporter {

// Reads every file (zip archives and configuration files, concurrently), adds every tunnel got,
// and tells the outcome in at most one alert. The completion runs on the main thread when the run
// is over: at once for an empty list, after the alert when there is one.
void importFromFiles(const QStringList& paths, const TunnelImportServices& services,
                     std::function<void()> completion = {});

} // namespace TunnelImporter
