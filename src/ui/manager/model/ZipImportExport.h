#pragma once

#include "config/core/TunnelConfiguration.h"
#include "tunnel/TunnelErrors.h"
#include "ui/manager/core/ZipArchive.h"

#include <QString>
#include <functional>
#include <optional>
#include <vector>

// Alert texts of the archive errors (title and message keys of the strings table).
AlertText zipArchiveErrorAlertText(ZipArchiveError error);

class ZipArchiveAppError : public TunnelAppError {
public:
    explicit ZipArchiveAppError(ZipArchiveError error) : m_error(error) {}
    ZipArchiveError error() const { return m_error; }
    AlertText alertText() const override { return zipArchiveErrorAlertText(m_error); }

private:
    ZipArchiveError m_error;
};

struct ZipImportResult {
    // One element per kept entry in name order; absent where the entry repeated the one before
    // it or did not read as a tunnel.
    std::vector<std::optional<TunnelConfiguration>> configurations;
    std::optional<ZipArchiveError> error;
};

namespace ZipImporter {

// The tunnels of archive entries: names trimmed (blank ones dropped), sorted as the tunnel list
// sorts them (stable), exact repeats of the previous entry dropped, the rest parsed.
ZipImportResult importEntries(std::vector<ZipEntry> entries);

// Reads and imports on the calling thread.
ZipImportResult importConfigurations(const QString& path);

// Reads and imports on a worker thread; the completion runs on the main thread.
void importConfigurations(const QString& path, std::function<void(ZipImportResult)> completion);

} // namespace ZipImporter

namespace ZipExporter {

AlertText noTunnelsAlertText();

// Writes on a worker thread; the completion runs on the main thread with nothing or the error.
void exportConfigurations(std::vector<TunnelConfiguration> configurations, const QString& path,
                          std::function<void(std::optional<ZipArchiveError>)> completion);

} // namespace ZipExporter
