// Zip import: any bytes give entries or an error, never a crash; what comes back stays within the
// caps and every name is clean (valid UTF-8, no folder separators, no NUL).
#include "ui/manager/core/ZipArchive.h"

#include <cstdio>
#include <cstdlib>
#include <span>

namespace {

// Prints which property broke and aborts, so the fuzzer records the input that caused it as a
// crash.
[[noreturn]] void fail(const char* what) {
    std::fprintf(stderr, "%s\n", what);
    std::abort();
}

bool isValidUtf8(const std::string& s) {
    std::size_t i = 0;
    while (i < s.size()) {
        const auto c = static_cast<unsigned char>(s[i]);
        // The lead byte sets the sequence length, so 0x80 to 0xC1 and 0xF5 and above get 0 and are
        // refused as leads.
        std::size_t length = c < 0x80                   ? 1
                             : (c >= 0xC2 && c <= 0xDF) ? 2
                             : (c >= 0xE0 && c <= 0xEF) ? 3
                             : (c >= 0xF0 && c <= 0xF4) ? 4
                                                        : 0;
        // A sequence cut off by the end also fails; for example, a lone 0xE2 as the last byte
        // needs 3 bytes but has 1.
        if (length == 0 || i + length > s.size())
            return false;
        for (std::size_t k = 1; k < length; ++k) {
            // Every byte after the lead must have the form 10xxxxxx.
            if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80)
                return false;
        }
        i += length;
    }
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const ZipReadResult result =
        ZipArchive::unarchive(std::span<const std::uint8_t>(data, size), {"conf", "txt"});
    // An error must come with no entries, so a partial result never reaches the caller.
    if (result.error && !result.entries.empty())
        fail("error with entries");
    if (result.entries.size() > ZipLimits::maxEntries)
        fail("more entries than the cap");
    // The sum is checked once after the loop, against a cap separate from each entry's own.
    std::uint64_t total = 0;
    for (const ZipEntry& entry : result.entries) {
        if (entry.contents.size() > ZipLimits::maxEntrySize)
            fail("entry beyond the cap");
        total += entry.contents.size();
        // The explicit length of 3 is needed; built from the literal alone, the string would end
        // at the NUL, which would then never be searched for.
        if (entry.name.find_first_of(std::string("/\\\0", 3)) != std::string::npos)
            fail("name with a separator or NUL");
        if (!isValidUtf8(entry.name))
            fail("name that is not UTF-8");
    }
    if (total > ZipLimits::maxTotalSize)
        fail("total beyond the cap");
    return 0;
}
