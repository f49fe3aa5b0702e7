/*
 * Reads tunnel configurations out of zip archives and writes them into them, and maps archive
 * errors to localized alert texts. Import unarchives the "conf" entries, then trims, sorts, drops
 * adjacent repeats and parses them. The variants taking a completion run import or export through
 * runOffMainThread and hand it the result.
 */
#include "ui/manager/model/ZipImportExport.h"

#include "config/core/StringUtil.h"
#include "platform/Strings.h"
#include "platform/Utf8.h"
#include "tunnel/TunnelNameOrder.h"
#include "ui/manager/model/BackgroundWork.h"

#include <QFile>
#include <algorithm>

namespace {

AlertText alertFromKeys(const char* title, const char* message) {
    return AlertText{platform::localizedString(QString::fromLatin1(title)),
                     platform::localizedString(QString::fromLatin1(message))};
}

// QFile::encodeName converts to the local file-system encoding, so the path bytes are the ones the
// system expects.
std::filesystem::path fileSystemPath(const QString& path) {
    return std::filesystem::path(QFile::encodeName(path).toStdString());
}

} // namespace

AlertText zipArchiveErrorAlertText(ZipArchiveError error) {
    switch (error) {
    case ZipArchiveError::cantOpenInputZipFile:
        return alertFromKeys("alertCantOpenInputZipFileTitle", "alertCantOpenInputZipFileMessage");
    case ZipArchiveError::cantOpenOutputZipFileForWriting:
        return alertFromKeys("alertCantOpenOutputZipFileForWritingTitle",
                             "alertCantOpenOutputZipFileForWritingMessage");
    case ZipArchiveError::badArchive:
        return alertFromKeys("alertBadArchiveTitle", "alertBadArchiveMessage");
    case ZipArchiveError::noTunnelsInZipArchive:
        return alertFromKeys("alertNoTunnelsInImportedZipArchiveTitle",
                             "alertNoTunnelsInImportedZipArchiveMessage");
    }
    // Reached only for a value outside the listed enumerators; yields an empty alert text.
    return {};
}

namespace ZipImporter {

ZipImportResult importEntries(std::vector<ZipEntry> entries) {
    // Holds pointers into entries, which is owned here and not resized while these are used.
    struct Named {
        QString name;
        ZipEntry* entry;
    };
    std::vector<Named> named;
    for (ZipEntry& entry : entries) {
        entry.name = std::string(trimmed(entry.name, CharacterSet::whitespacesAndNewlines()));
        if (!entry.name.empty())
            named.push_back(Named{QString::fromStdString(entry.name), &entry});
    }
    // When every name is blank, the result holds the no-tunnels error and no configurations.
    if (named.empty())
        return ZipImportResult{{}, ZipArchiveError::noTunnelsInZipArchive};
    // The stable sort keeps archive order among names tunnelNameLess ranks equal, so equal entries
    // end up next to each other.
    std::stable_sort(named.begin(), named.end(),
                     [](const Named& a, const Named& b) { return tunnelNameLess(a.name, b.name); });

    ZipImportResult result;
    // One slot per named entry; skipped entries leave an empty optional, so positions follow the
    // sorted order.
    result.configurations.resize(named.size());
    for (std::size_t i = 0; i < named.size(); ++i) {
        const ZipEntry& entry = *named[i].entry;
        // Only an entry equal to the one just before it is skipped.
        if (i > 0 && entry == *named[i - 1].entry)
            continue;
        // fromRawData does not copy, so the bytes are valid only while entry.contents lives, which
        // holds within this iteration.
        const QByteArray bytes =
            QByteArray::fromRawData(entry.contents.data(), static_cast<qsizetype>(entry.contents.size()));
        // Contents that are not valid UTF-8 leave the slot empty.
        const std::optional<QString> text = platform::strictUtf8(bytes);
        if (!text)
            continue;
        auto parsed = TunnelConfiguration::parseConfText(text->toStdString(), entry.name);
        if (parsed)
            result.configurations[i] = std::move(parsed).value();
    }
    return result;
}

ZipImportResult importConfigurations(const QString& path) {
    // Any read error is returned with no configurations.
    ZipReadResult read = ZipArchive::unarchive(fileSystemPath(path), {"conf"});
    if (read.error)
        return ZipImportResult{{}, read.error};
    return importEntries(std::move(read.entries));
}

void importConfigurations(const QString& path, std::function<void(ZipImportResult)> completion) {
    runOffMainThread<ZipImportResult>([path] { return importConfigurations(path); }, std::move(completion));
}

} // namespace ZipImporter

namespace ZipExporter {

AlertText noTunnelsAlertText() {
    return alertFromKeys("alertNoTunnelsToExportTitle", "alertNoTunnelsToExportMessage");
}

void exportConfigurations(std::vector<TunnelConfiguration> configurations, const QString& path,
                          std::function<void(std::optional<ZipArchiveError>)> completion) {
    runOffMainThread<std::optional<ZipArchiveError>>(
        [configurations = std::move(configurations), target = fileSystemPath(path)] {
            return exportConfigurations(configurations, target);
        },
        std::move(completion));
}

} // namespace ZipExporter
