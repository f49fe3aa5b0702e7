/*
 * Imports tunnels from a list of .conf and .zip paths. Each conf file is read and parsed off the
 * main thread, and each zip is handed to the zip service, with results gathered in one shared run.
 * A run's pending count starts at the number of paths, and each file's main-thread completion
 * lowers it by one. The completion that brings it to zero passes every parsed configuration to the
 * add service in one call. It then picks at most one alert from the counts and errors, shows it
 * through the services, and ends with the caller's completion.
 */
#include "ui/manager/model/TunnelImporter.h"

#include "platform/Strings.h"
#include "platform/Utf8.h"
#include "platform/core/UniqueFd.h"
#include "ui/manager/model/BackgroundWork.h"

#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QStringDecoder>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Gives no text, with the system's message for the errno as the reason.
ConfFileReadResult systemError(int error) {
    return ConfFileReadResult{std::nullopt, qt_error_string(error)};
}

// A UTF-8 byte-order mark is dropped before strict UTF-8 decoding. A UTF-16 little- or big-endian
// mark selects a UTF-16 decoder, and any decoding error gives nothing. Text without a mark must be
// valid UTF-8.
std::optional<QString> decodeText(const QByteArray& bytes) {
    if (bytes.startsWith("\xEF\xBB\xBF"))
        return platform::strictUtf8(bytes.mid(3));
    if (bytes.startsWith("\xFF\xFE") || bytes.startsWith("\xFE\xFF")) {
        QStringDecoder decoder(bytes.startsWith("\xFF\xFE") ? QStringConverter::Utf16LE
                                                            : QStringConverter::Utf16BE,
                               QStringConverter::Flag::Stateless);
        QString text = decoder.decode(bytes.mid(2));
        if (decoder.hasError())
            return std::nullopt;
        return text;
    }
    return platform::strictUtf8(bytes);
}

// State of one run; changed on the main thread only.
struct ImportRun {
    QStringList paths;
    TunnelImportServices services;
    std::function<void()> completion;
    // Each conf file adds one slot, empty when it could not be read or parsed, and a zip adds its
    // result's entries. The vector's size is the total the alerts report.
    std::vector<std::optional<TunnelConfiguration>> configurations;
    // Only the latest error is kept, and it is shown only when a single path was imported.
    std::optional<AlertText> lastFileError;
    int pending = 0;
};

void finishRun(const std::shared_ptr<ImportRun>& run) {
    QList<TunnelsManager::ConfigurationPointer> toAdd;
    for (auto& configuration : run->configurations) {
        if (configuration)
            toAdd.append(std::make_shared<TunnelConfiguration>(std::move(*configuration)));
    }
    const auto total = static_cast<unsigned>(run->configurations.size());
    run->services.addMultiple(toAdd, [run, total](unsigned added,
                                                  std::optional<TunnelsManagerError> addError) {
        auto complete = [run] {
            if (run->completion)
                run->completion();
        };
        // When every configuration found was added and there was at least one, no alert is shown.
        if (total != 0 && added == total)
            return complete();
        std::optional<AlertText> alert;
        const QStringList counts{QString::number(added), QString::number(total)};
        if (run->paths.size() == 1) {
            // A single zip with something in it reports counts such as 2 of 3. Otherwise a single
            // file shows its own read or parse error, and failing that the manager's add error.
            if (QFileInfo(run->paths.first()).suffix().toLower() == QLatin1String("zip") && total != 0) {
                alert = AlertText{
                    platform::localizedFormat(QStringLiteral("alertImportedFromZipTitle (%d)"), {counts[0]}),
                    platform::localizedFormat(QStringLiteral("alertImportedFromZipMessage (%1$d of %2$d)"),
                                              counts)};
            } else if (run->lastFileError) {
                alert = run->lastFileError;
            } else if (addError) {
                alert = addError->alertText();
            }
        } else {
            // Several paths always report how many were added out of the total.
            alert = AlertText{
                platform::localizedFormat(QStringLiteral("alertImportedFromMultipleFilesTitle (%d)"),
                                          {counts[0]}),
                platform::localizedFormat(
                    QStringLiteral("alertImportedFromMultipleFilesMessage (%1$d of %2$d)"), counts)};
        }
        // With no alert, or no way to present one, the run completes at once. Otherwise complete
        // is handed to presentAlert.
        if (!alert || !run->services.presentAlert)
            return complete();
        run->services.presentAlert(*alert, complete);
    });
}

void fileDone(const std::shared_ptr<ImportRun>& run) {
    // Runs on the main thread once per path, and the last one finishes the run.
    if (--run->pending == 0)
        finishRun(run);
}

struct ConfFileOutcome {
    ConfFileReadResult read;
    std::optional<TunnelConfiguration> configuration;
    std::optional<AlertText> parseError;
};

void importConfFile(const std::shared_ptr<ImportRun>& run, const QString& path) {
    const QFileInfo info(path);
    const QString fileName = info.fileName();
    // The tunnel name is the file name without its last suffix, trimmed; for example, " home
    // vpn.conf" becomes "home vpn".
    const QString tunnelName = info.completeBaseName().trimmed();
    // The reader is copied out so the background lambda never touches the shared run.
    auto read = run->services.readConfFile;
    runOffMainThread<ConfFileOutcome>(
        [read, path, tunnelName] {
            ConfFileOutcome outcome{read(path), std::nullopt, std::nullopt};
            if (outcome.read.text) {
                auto parsed = TunnelConfiguration::parseConfText(outcome.read.text->toStdString(),
                                                                 tunnelName.toStdString());
                if (parsed)
                    outcome.configuration = std::move(parsed).value();
                else
                    outcome.parseError = ConfParseAppError(parsed.error()).alertText();
            }
            return outcome;
        },
        [run, fileName](ConfFileOutcome outcome) {
            if (!outcome.read.text) {
                run->lastFileError =
                    AlertText{platform::localizedString(QStringLiteral("alertCantOpenInputConfFileTitle")),
                              outcome.read.systemErrorDescription.value_or(platform::localizedFormat(
                                  QStringLiteral("alertCantOpenInputConfFileMessage (%@)"), {fileName}))};
            } else if (outcome.parseError) {
                run->lastFileError = outcome.parseError;
            }
            // Pushed even when empty, so the slots follow completion order rather than path order.
            run->configurations.push_back(std::move(outcome.configuration));
            fileDone(run);
        });
}

void importZip(const std::shared_ptr<ImportRun>& run, const QString& path) {
    run->services.importZip(path, [run](ZipImportResult result) {
        if (result.error) {
            run->lastFileError = zipArchiveErrorAlertText(*result.error);
        } else {
            for (auto& configuration : result.configurations)
                run->configurations.push_back(std::move(configuration));
        }
        fileDone(run);
    });
}

} // namespace

ConfFileReadResult readConfFileForImport(const QString& path) {
    const QByteArray encoded = QFile::encodeName(path);
    // O_NONBLOCK keeps the open itself from blocking on a FIFO or device.
    platform::UniqueFd fd(::open(encoded.constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
    if (fd.get() < 0)
        return systemError(errno);
    struct stat info {};
    if (::fstat(fd.get(), &info) != 0)
        return systemError(errno);
    const auto cap = static_cast<qsizetype>(ZipLimits::maxEntrySize);
    // Non-regular files and files over the zip entry cap give an empty result, with neither text
    // nor error text.
    if (!S_ISREG(info.st_mode) || info.st_size > cap)
        return {};
    QByteArray bytes;
    char chunk[16384];
    for (;;) {
        const ssize_t n = ::read(fd.get(), chunk, sizeof chunk);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return systemError(errno);
        if (n == 0)
            break;
        bytes.append(chunk, n);
        // The size is checked again while reading, since the file may have grown after fstat.
        if (bytes.size() > cap)
            return {};
    }
    return ConfFileReadResult{decodeText(bytes), std::nullopt};
}

std::function<void(QList<TunnelsManager::ConfigurationPointer>, TunnelImportServices::AddCompletion)>
TunnelImportServices::addingTo(TunnelsManager* manager) {
    // A destroyed manager is reported as zero added with no error.
    return [manager = QPointer<TunnelsManager>(manager)](
               QList<TunnelsManager::ConfigurationPointer> configurations, AddCompletion completion) {
        if (!manager)
            return completion(0, std::nullopt);
        manager->addMultiple(std::move(configurations), std::move(completion));
    };
}

namespace TunnelImporter {

void importFromFiles(const QStringList& paths, const TunnelImportServices& services,
                     std::function<void()> completion) {
    // With no paths, the completion runs at once and no alert is shown.
    if (paths.isEmpty()) {
        if (completion)
            completion();
        return;
    }
    auto run = std::make_shared<ImportRun>();
    run->paths = paths;
    run->services = services;
    run->completion = std::move(completion);
    // pending is set to the full count before any import starts, so a file that reports back
    // quickly cannot bring it to zero early.
    run->pending = static_cast<int>(paths.size());
    for (const QString& path : paths) {
        if (QFileInfo(path).suffix().toLower() == QLatin1String("zip"))
            importZip(run, path);
        else
            importConfFile(run, path);
    }
}

} // namespace TunnelImporter
