#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

class TunnelConfiguration;

enum class ZipArchiveError {
    cantOpenInputZipFile,
    cantOpenOutputZipFileForWriting,
    badArchive,
    noTunnelsInZipArchive,
};

// Bounds on what an import reads, so that a hostile archive cannot exhaust memory. The exporter
// refuses to write an archive beyond them, so everything it writes imports again.
struct ZipLimits {
    static constexpr std::uint64_t maxFileSize = 96ull << 20;
    static constexpr std::uint64_t maxEntrySize = 1ull << 20;
    static constexpr std::uint64_t maxTotalSize = 64ull << 20;
    static constexpr std::uint64_t maxEntries = 16384;
    // minizip's name buffer; a name must fit with its terminating NUL.
    static constexpr std::size_t nameBufferSize = 16384;
};

// An entry read from an archive: its file name without folders and extension (valid UTF-8;
// invalid sequences are replaced), and its bytes.
struct ZipEntry {
    std::string name;
    std::string contents;
    friend bool operator==(const ZipEntry&, const ZipEntry&) = default;
};

// An entry to write: the file name stored in the archive, and the bytes.
struct ZipFileEntry {
    std::string fileName;
    std::string contents;
};

struct ZipReadResult {
    std::vector<ZipEntry> entries; // empty when error is set: nothing partial
    std::optional<ZipArchiveError> error;
};

namespace ZipArchive {

// The entries whose extension (any letter case) is one of `extensions` (lower case), in archive
// order. Folder and encrypted entries are skipped. Only a regular file is read, without blocking.
ZipReadResult unarchive(const std::filesystem::path& path, const std::vector<std::string>& extensions);
// The same over an archive already in memory.
ZipReadResult unarchive(std::span<const std::uint8_t> archive, const std::vector<std::string>& extensions);

// Writes a new archive in place of `path`: a temporary file of mode 0600 beside it, renamed over
// it once every write succeeded. Any failure leaves `path` as it was and gives
// cantOpenOutputZipFileForWriting.
std::optional<ZipArchiveError> archive(const std::vector<ZipFileEntry>& entries,
                                       const std::filesystem::path& path);

} // namespace ZipArchive

namespace ZipExporter {

// The name an archive entry gets for a tunnel name: "/", "\" and control characters become "_".
std::string cleanedEntryName(std::string_view name);

// One entry per configuration in order, named by its cleaned name (or "untitled") plus ".conf";
// a configuration whose name is empty or equals the previous entry's is left out. Names that
// clean to a file name already written get " 2", " 3"... before ".conf", so every entry is kept.
std::vector<ZipFileEntry> entriesFor(const std::vector<TunnelConfiguration>& configurations);

std::optional<ZipArchiveError> exportConfigurations(const std::vector<TunnelConfiguration>& configurations,
                                                    const std::filesystem::path& path);

} // namespace ZipExporter
