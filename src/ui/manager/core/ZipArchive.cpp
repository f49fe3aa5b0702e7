/*
 * Reads zip archives from memory or from a regular file, and writes new archives, using minizip
 * with its own I/O callbacks. On import, the path overload reads the whole file, within a size
 * cap, into a byte vector. The span overload then lets minizip read that vector through a
 * MemoryStream and walks the entries in archive order, keeping those whose lowercased extension is
 * wanted and applying ZipLimits to entry count, name length, entry size and total size; any
 * failure returns no entries at all. On export, ZipExporter builds uniquely named ".conf" entries.
 * archive writes them through FdStream callbacks to a temporary file, fsyncs it, checks its size
 * and renames it over the target.
 */
#include "ui/manager/core/ZipArchive.h"

#include "config/core/TunnelConfiguration.h"
#include "platform/core/UniqueFd.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <unordered_map>
#include <unordered_set>
#include <unzip.h>
#include <zip.h>

namespace {

// minizip reads an archive held in memory through these, so the file is read once, capped,
// and no path is ever opened twice.
struct MemoryStream {
    // The whole archive; the callbacks only read it, and memoryWrite refuses every write.
    std::span<const std::uint8_t> data;
    // Read offset; memoryRead and memorySeek keep it within 0..data.size(), so data.size() -
    // position never wraps.
    std::uint64_t position = 0;
};

// Used by both I/O tables: minizip passes the returned opaque pointer (the &stream in the table)
// to every other callback, so the name minizip asks to open is ignored and nothing is opened here.
voidpf ZCALLBACK memoryOpen(voidpf opaque, const void*, int) {
    return opaque;
}

// Copies at most what is left, so a short count at the end of the data signals the end to minizip.
// Example: a 100-byte archive at position 90 asked for 16 bytes copies 10 and moves to 100.
uLong ZCALLBACK memoryRead(voidpf, voidpf stream, void* buffer, uLong size) {
    auto* s = static_cast<MemoryStream*>(stream);
    const std::uint64_t left = s->data.size() - s->position;
    const auto count = static_cast<uLong>(std::min<std::uint64_t>(size, left));
    std::memcpy(buffer, s->data.data() + s->position, count);
    s->position += count;
    return count;
}

// Writes are refused by returning 0 bytes written.
uLong ZCALLBACK memoryWrite(voidpf, voidpf, const void*, uLong) {
    return 0;
}

ZPOS64_T ZCALLBACK memoryTell(voidpf, voidpf stream) {
    return static_cast<MemoryStream*>(stream)->position;
}

// Offsets are unsigned, so every seek is forward from its base. An unknown origin or a target past
// the end returns -1 and leaves the position unchanged.
long ZCALLBACK memorySeek(voidpf, voidpf stream, ZPOS64_T offset, int origin) {
    auto* s = static_cast<MemoryStream*>(stream);
    std::uint64_t base = 0;
    if (origin == ZLIB_FILEFUNC_SEEK_CUR)
        base = s->position;
    else if (origin == ZLIB_FILEFUNC_SEEK_END)
        base = s->data.size();
    else if (origin != ZLIB_FILEFUNC_SEEK_SET)
        return -1;
    // Compares the offset with the room after base instead of adding the two, so a huge offset
    // cannot overflow. Example: size 100, SEEK_CUR from 40 with offset 61 fails because 61 > 60.
    if (offset > s->data.size() - base)
        return -1;
    s->position = base + offset;
    return 0;
}

// Shared by both tables and does nothing. The memory belongs to the caller, and the temporary
// file's descriptor is closed by its UniqueFd owner in archive.
int ZCALLBACK streamClose(voidpf, voidpf) {
    return 0;
}

// Reading from memory cannot fail on its own, so no error is ever reported.
int ZCALLBACK memoryError(voidpf, voidpf) {
    return 0;
}

// The temporary file an archive is written to; failures stick so the close reports them.
struct FdStream {
    // Owned by the UniqueFd in archive, not by this struct.
    int fd = -1;
    // Sticky: once set, no callback clears it, so fdError and the final check in archive still see
    // an earlier failure.
    bool failed = false;
};

// Retries on EINTR and keeps reading until `size` bytes arrive. End of file stops the loop without
// marking a failure; a read error sets failed. The count actually read is returned.
uLong ZCALLBACK fdRead(voidpf, voidpf stream, void* buffer, uLong size) {
    auto* s = static_cast<FdStream*>(stream);
    uLong done = 0;
    while (done < size) {
        const ssize_t n = ::read(s->fd, static_cast<char*>(buffer) + done, size - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            s->failed = s->failed || n < 0;
            break;
        }
        done += static_cast<uLong>(n);
    }
    return done;
}

// A zero-byte or failed write marks the stream failed and returns the short count, which minizip
// sees as an incomplete write.
uLong ZCALLBACK fdWrite(voidpf, voidpf stream, const void* buffer, uLong size) {
    auto* s = static_cast<FdStream*>(stream);
    uLong done = 0;
    while (done < size) {
        const ssize_t n = ::write(s->fd, static_cast<const char*>(buffer) + done, size - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            s->failed = true;
            break;
        }
        done += static_cast<uLong>(n);
    }
    return done;
}

// On an lseek error it returns the all-ones value and marks the stream failed.
ZPOS64_T ZCALLBACK fdTell(voidpf, voidpf stream) {
    auto* s = static_cast<FdStream*>(stream);
    const off_t at = ::lseek(s->fd, 0, SEEK_CUR);
    if (at < 0) {
        s->failed = true;
        return static_cast<ZPOS64_T>(-1);
    }
    return static_cast<ZPOS64_T>(at);
}

long ZCALLBACK fdSeek(voidpf, voidpf stream, ZPOS64_T offset, int origin) {
    auto* s = static_cast<FdStream*>(stream);
    // Unlike memorySeek, any origin other than CUR or END is treated as SET.
    const int whence = origin == ZLIB_FILEFUNC_SEEK_CUR   ? SEEK_CUR
                       : origin == ZLIB_FILEFUNC_SEEK_END ? SEEK_END
                                                          : SEEK_SET;
    if (::lseek(s->fd, static_cast<off_t>(offset), whence) < 0) {
        s->failed = true;
        return -1;
    }
    return 0;
}

int ZCALLBACK fdError(voidpf, voidpf stream) {
    return static_cast<FdStream*>(stream)->failed ? 1 : 0;
}

// Both slash kinds count as separators, both for recognising folder entries and for cutting a name
// down to its last component.
bool isSeparator(char c) {
    return c == '/' || c == '\\';
}

// Changes only ASCII letters, so UTF-8 multibyte sequences pass through unchanged, and the result
// does not depend on the locale.
char asciiLower(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// The bytes as UTF-8, each invalid sequence replaced by U+FFFD.
std::string utf8WithReplacement(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    std::size_t i = 0;
    while (i < bytes.size()) {
        const auto c = static_cast<unsigned char>(bytes[i]);
        std::size_t length = 0;
        // The smallest code point a sequence of this length may encode; anything smaller is an
        // overlong form and is rejected. Example: E0 80 80 decodes to 0, below 0x800.
        std::uint32_t min = 0;
        if (c < 0x80) {
            out += static_cast<char>(c);
            ++i;
            continue;
        }
        if (c >= 0xC2 && c <= 0xDF) {
            length = 2;
            min = 0x80;
        } else if (c >= 0xE0 && c <= 0xEF) {
            length = 3;
            min = 0x800;
        } else if (c >= 0xF0 && c <= 0xF4) {
            length = 4;
            min = 0x10000;
        }
        // Length 0 (a stray continuation byte, C0, C1 or F5..FF) or a sequence running past the
        // end is invalid from the start.
        bool valid = length != 0 && i + length <= bytes.size();
        std::uint32_t codePoint = length == 2 ? (c & 0x1F) : length == 3 ? (c & 0x0F) : (c & 0x07);
        for (std::size_t k = 1; valid && k < length; ++k) {
            const auto next = static_cast<unsigned char>(bytes[i + k]);
            valid = (next & 0xC0) == 0x80;
            codePoint = (codePoint << 6) | (next & 0x3F);
        }
        // Surrogates and values above 0x10FFFF are rejected too; F4 90 80 80 decodes to 0x110000.
        valid =
            valid && codePoint >= min && codePoint <= 0x10FFFF && (codePoint < 0xD800 || codePoint > 0xDFFF);
        if (valid) {
            out.append(bytes.data() + i, length);
            i += length;
        } else {
            out.append("\xEF\xBF\xBD", 3);
            ++i;
        }
    }
    return out;
}

// Closes the archive on every path out of unarchive.
struct UnzipCloser {
    unzFile file;
    ~UnzipCloser() { unzClose(file); }
};

// An error result always carries an empty entry list, which keeps the rule that a failure returns
// nothing partial.
ZipReadResult fail(ZipArchiveError error) {
    return ZipReadResult{{}, error};
}

} // namespace

namespace ZipArchive {

ZipReadResult unarchive(std::span<const std::uint8_t> archive, const std::vector<std::string>& extensions) {
    // The wanted extensions are lowercased here as well, so the match does not depend on the
    // letter case of either side.
    std::vector<std::string> wanted;
    for (const std::string& extension : extensions) {
        std::string lower = extension;
        std::transform(lower.begin(), lower.end(), lower.begin(), asciiLower);
        wanted.push_back(std::move(lower));
    }

    MemoryStream stream{archive, 0};
    zlib_filefunc64_def io{memoryOpen, memoryRead,  memoryWrite, memoryTell,
                           memorySeek, streamClose, memoryError, &stream};
    // The name is only a label; memoryOpen ignores it.
    unzFile file = unzOpen2_64("archive", &io);
    if (file == nullptr)
        return fail(ZipArchiveError::cantOpenInputZipFile);
    // Declared after `stream`, so it is destroyed first and unzClose still finds the MemoryStream
    // alive.
    const UnzipCloser closer{file};

    if (unzGoToFirstFile(file) != UNZ_OK)
        return fail(ZipArchiveError::badArchive);

    ZipReadResult result;
    std::vector<char> name(ZipLimits::nameBufferSize);
    std::vector<char> buffer(16384);
    // Counts only the bytes of kept entries. Skipped entries are never decompressed and add
    // nothing.
    std::uint64_t total = 0;
    std::uint64_t entriesSeen = 0;
    for (;;) {
        // Counts every entry, kept or skipped, so an archive of many unwanted entries still stops
        // after maxEntries. The 16385th entry fails.
        if (++entriesSeen > ZipLimits::maxEntries)
            return fail(ZipArchiveError::badArchive);
        unz_file_info64 info{};
        // Extra field and comment are not requested. size_filename reports the stored name length
        // even when the buffer holds less, which the next check relies on.
        if (unzGetCurrentFileInfo64(file, &info, name.data(), static_cast<uLong>(name.size()), nullptr, 0,
                                    nullptr, 0) != UNZ_OK)
            return fail(ZipArchiveError::badArchive);
        // A name that does not fit the buffer, or that holds a NUL, is no name we can trust.
        if (info.size_filename >= name.size() ||
            std::memchr(name.data(), '\0', info.size_filename) != nullptr)
            return fail(ZipArchiveError::badArchive);
        const std::string_view fullName(name.data(), info.size_filename);

        const bool isFolder = !fullName.empty() && isSeparator(fullName.back());
        // General-purpose bit 0 marks an encrypted entry; it is skipped, not treated as an error.
        const bool isEncrypted = (info.flag & 1u) != 0;
        if (!isFolder && !isEncrypted) {
            // Only the last component is kept, so folders drop out of the name. Example:
            // "cfg/home.CONF" gives extension "conf" and name "home".
            const std::size_t slash = fullName.find_last_of("/\\");
            const std::string_view lastComponent =
                slash == std::string_view::npos ? fullName : fullName.substr(slash + 1);
            // A leading dot starts a hidden name, not an extension.
            const std::size_t dot = lastComponent.find_last_of('.');
            // A name ending in "." has an empty extension, which matches only an empty wanted
            // extension.
            const bool hasExtension = dot != std::string_view::npos && dot != 0;
            std::string extension = hasExtension ? std::string(lastComponent.substr(dot + 1)) : std::string();
            std::transform(extension.begin(), extension.end(), extension.begin(), asciiLower);
            if (hasExtension && std::find(wanted.begin(), wanted.end(), extension) != wanted.end()) {
                // The size declared in the header is checked up front, and the read loop below
                // checks the bytes actually produced.
                if (info.uncompressed_size > ZipLimits::maxEntrySize)
                    return fail(ZipArchiveError::badArchive);
                if (unzOpenCurrentFile(file) != UNZ_OK)
                    return fail(ZipArchiveError::badArchive);
                // Only the last extension is cut: "a.b.conf" gives the name "a.b".
                ZipEntry entry{utf8WithReplacement(lastComponent.substr(0, dot)), {}};
                for (;;) {
                    const int n =
                        unzReadCurrentFile(file, buffer.data(), static_cast<unsigned>(buffer.size()));
                    if (n == 0)
                        break;
                    // A failed read is a damaged entry: keeping what came before it would import
                    // a shorter, different profile.
                    if (n < 0) {
                        unzCloseCurrentFile(file);
                        return fail(ZipArchiveError::badArchive);
                    }
                    entry.contents.append(buffer.data(), static_cast<std::size_t>(n));
                    total += static_cast<std::uint64_t>(n);
                    // Checked after each append, so memory overshoots a limit by at most one 16
                    // KiB chunk before the import fails.
                    if (entry.contents.size() > ZipLimits::maxEntrySize || total > ZipLimits::maxTotalSize) {
                        unzCloseCurrentFile(file);
                        return fail(ZipArchiveError::badArchive);
                    }
                }
                // Also where a wrong checksum shows.
                if (unzCloseCurrentFile(file) != UNZ_OK)
                    return fail(ZipArchiveError::badArchive);
                result.entries.push_back(std::move(entry));
            }
        }
        // Any result other than OK or end of list fails the whole import, including the entries
        // kept so far.
        const int next = unzGoToNextFile(file);
        if (next == UNZ_END_OF_LIST_OF_FILE)
            return result;
        if (next != UNZ_OK)
            return fail(ZipArchiveError::badArchive);
    }
}

ZipReadResult unarchive(const std::filesystem::path& path, const std::vector<std::string>& extensions) {
    // Non-blocking, so that a FIFO or device put in the file's place cannot hang the import.
    platform::UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
    if (fd.get() < 0)
        return fail(ZipArchiveError::cantOpenInputZipFile);
    // fstat runs on the descriptor already open, so the checks apply to the same file that is read
    // below.
    struct stat info {};
    if (::fstat(fd.get(), &info) != 0 || !S_ISREG(info.st_mode))
        return fail(ZipArchiveError::cantOpenInputZipFile);
    // Checked before reserving, so the reservation never exceeds maxFileSize.
    if (static_cast<std::uint64_t>(info.st_size) > ZipLimits::maxFileSize)
        return fail(ZipArchiveError::badArchive);
    std::vector<std::uint8_t> bytes;
    bytes.reserve(static_cast<std::size_t>(info.st_size));
    std::uint8_t chunk[65536];
    for (;;) {
        const ssize_t n = ::read(fd.get(), chunk, sizeof chunk);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return fail(ZipArchiveError::cantOpenInputZipFile);
        if (n == 0)
            break;
        bytes.insert(bytes.end(), chunk, chunk + n);
        // The file may have grown since fstat.
        if (bytes.size() > ZipLimits::maxFileSize)
            return fail(ZipArchiveError::badArchive);
    }
    // `bytes` outlives the call, and the returned entries hold their own strings, so nothing
    // refers to it afterwards.
    return unarchive(std::span<const std::uint8_t>(bytes), extensions);
}

std::optional<ZipArchiveError> archive(const std::vector<ZipFileEntry>& entries,
                                       const std::filesystem::path& path) {
    constexpr auto failure = ZipArchiveError::cantOpenOutputZipFileForWriting;
    // Everything written must import again.
    std::uint64_t total = 0;
    // The same bounds as the import, checked before any file is created.
    if (entries.size() > ZipLimits::maxEntries)
        return failure;
    for (const ZipFileEntry& entry : entries) {
        total += entry.contents.size();
        // Each entry is at most maxEntrySize and there are at most maxEntries, so `total` cannot
        // overflow. The name must fit the importer's name buffer, and an embedded NUL would cut it
        // short at c_str().
        if (entry.contents.size() > ZipLimits::maxEntrySize || total > ZipLimits::maxTotalSize ||
            entry.fileName.empty() || entry.fileName.size() >= ZipLimits::nameBufferSize ||
            entry.fileName.find('\0') != std::string::npos)
            return failure;
    }

    // The temporary file sits beside the target so that rename replaces it in one step on the same
    // filesystem. Example: "/home/u/t.zip" gives "/home/u/.t.zip.XXXXXX".
    const std::filesystem::path folder = path.has_parent_path() ? path.parent_path() : ".";
    std::string hiddenName = path.filename().string();
    hiddenName.insert(hiddenName.begin(), '.');
    hiddenName += ".XXXXXX";
    std::string temporary = (folder / hiddenName).string();
    // mkostemp creates the file with mode 0600: the archive holds private keys.
    FdStream stream{::mkostemp(temporary.data(), O_CLOEXEC), false};
    if (stream.fd < 0)
        return failure;
    // Closes the descriptor on every return, after the rename or the unlink.
    const platform::UniqueFd owner(stream.fd);
    // Removes the temporary file; the target at `path` is never touched on failure.
    auto discard = [&] {
        ::unlink(temporary.c_str());
        return failure;
    };

    zlib_filefunc64_def io{memoryOpen, fdRead, fdWrite, fdTell, fdSeek, streamClose, fdError, &stream};
    // The name goes to memoryOpen, which ignores it; all writes go to stream.fd.
    zipFile zip = zipOpen2_64(temporary.c_str(), APPEND_STATUS_CREATE, nullptr, &io);
    if (zip == nullptr)
        return discard();
    bool ok = true;
    for (const ZipFileEntry& entry : entries) {
        // Names are UTF-8, and flagged so (general-purpose bit 11) for other unzip tools.
        constexpr uLong utf8NameFlag = 1u << 11;
        // Raw deflate (negative window bits), as zip entries need, with default level, memory and
        // strategy, no extra fields, no comment and no password. Each entry is at most
        // maxEntrySize, so its length fits the unsigned cast.
        ok = zipOpenNewFileInZip4_64(zip, entry.fileName.c_str(), nullptr, nullptr, 0, nullptr, 0, nullptr,
                                     Z_DEFLATED, Z_DEFAULT_COMPRESSION, 0, -MAX_WBITS, DEF_MEM_LEVEL,
                                     Z_DEFAULT_STRATEGY, nullptr, 0, 0, utf8NameFlag, 0) == ZIP_OK &&
             zipWriteInFileInZip(zip, entry.contents.data(), static_cast<unsigned>(entry.contents.size())) ==
                 ZIP_OK &&
             zipCloseFileInZip(zip) == ZIP_OK;
        if (!ok)
            break;
    }
    // zipClose comes first in the expression so it always runs, even after a failed entry, and the
    // sticky stream.failed catches write errors minizip did not report.
    ok = zipClose(zip, nullptr) == ZIP_OK && ok && !stream.failed;
    struct stat info {};
    // fsync runs before the rename so the renamed file holds the data. The size check makes sure
    // the importer's maxFileSize bound will accept the written archive.
    ok = ok && ::fsync(stream.fd) == 0 && ::fstat(stream.fd, &info) == 0 &&
         static_cast<std::uint64_t>(info.st_size) <= ZipLimits::maxFileSize;
    if (!ok || ::rename(temporary.c_str(), path.c_str()) != 0)
        return discard();
    return std::nullopt;
}

} // namespace ZipArchive

namespace ZipExporter {

// Works on bytes: C0 controls, DEL and both slashes become "_", and a two-byte C1 control becomes
// a single "_". Other bytes, invalid UTF-8 included, pass through. Example: "a/b\x01" gives
// "a_b_".
std::string cleanedEntryName(std::string_view name) {
    std::string out;
    out.reserve(name.size());
    for (std::size_t i = 0; i < name.size(); ++i) {
        const auto c = static_cast<unsigned char>(name[i]);
        // C1 controls are two bytes in UTF-8: C2 80 to C2 9F.
        if (c == 0xC2 && i + 1 < name.size() && static_cast<unsigned char>(name[i + 1]) >= 0x80 &&
            static_cast<unsigned char>(name[i + 1]) <= 0x9F) {
            out += '_';
            ++i;
        } else if (c < 0x20 || c == 0x7F || c == '/' || c == '\\') {
            out += '_';
        } else {
            out += static_cast<char>(c);
        }
    }
    return out;
}

std::vector<ZipFileEntry> entriesFor(const std::vector<TunnelConfiguration>& configurations) {
    std::vector<ZipFileEntry> entries;
    std::vector<std::string> stems;
    std::string previous;
    for (const TunnelConfiguration& configuration : configurations) {
        std::string text = configuration.confText();
        // A configuration with no conf text gives no entry.
        if (text.empty())
            continue;
        std::string name = configuration.name.value_or("untitled");
        // Only consecutive duplicates are dropped: "A", "B", "A" keeps both "A" entries, and the
        // second gets a suffix. `previous` changes only when an entry is kept.
        if (name.empty() || name == previous)
            continue;
        // stems[i] and entries[i] describe the same configuration.
        stems.push_back(cleanedEntryName(name));
        entries.push_back(ZipFileEntry{{}, std::move(text)});
        previous = std::move(name);
    }
    // Different names can clean to the same file name ("a/b" and "a_b"), and one entry would
    // replace the other when the archive is unpacked. Each later one gets " 2", " 3"... before
    // ".conf", passing over every name a tunnel has of its own.
    const std::unordered_set<std::string> own(stems.begin(), stems.end());
    std::unordered_set<std::string> used;
    std::unordered_map<std::string, int> nextSuffix;
    for (std::size_t i = 0; i < entries.size(); ++i) {
        std::string stem = stems[i];
        if (used.contains(stem)) {
            // The counter is kept per stem, so a later collision continues from where the last one
            // stopped. Example: stems "a_b", "a_b", "a_b 2" give "a_b.conf", "a_b 3.conf" (because
            // "a_b 2" is another tunnel's own name) and "a_b 2.conf".
            int& suffix = nextSuffix.try_emplace(stems[i], 2).first->second;
            do {
                stem = stems[i] + ' ' + std::to_string(suffix++);
            } while (used.contains(stem) || own.contains(stem));
        }
        entries[i].fileName = stem + ".conf";
        used.insert(std::move(stem));
    }
    return entries;
}

std::optional<ZipArchiveError> exportConfigurations(const std::vector<TunnelConfiguration>& configurations,
                                                    const std::filesystem::path& path) {
    // With no usable configuration the entry list is empty, and archive still writes an archive
    // with no entries.
    return ZipArchive::archive(entriesFor(configurations), path);
}

} // namespace ZipExporter
