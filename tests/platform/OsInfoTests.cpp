/*
 * Checks how the platform layer turns an os-release text or a kernel release string into an OsInfo
 * (major, minor, patch and a display text). It also checks that the running system's value can be
 * overridden for tests and restored. The os-release cases are a table of inputs and expected
 * results, and the kernel cases are direct calls. The last test depends on its call order, since
 * the override holds for the whole process until it is cleared with nullopt.
 */
#include "platform/OsInfo.h"

#include <gtest/gtest.h>

using platform::OsInfo;

// By these rows, the display text is PRETTY_NAME when present, else NAME and VERSION joined by a
// space, else "Linux" and VERSION_ID. The numbers come from VERSION_ID alone: Ubuntu's VERSION
// says 22.04.3, yet the patch is 0. Missing parts become 0, and a missing or non-numeric
// VERSION_ID gives no result, whatever else the text holds.
TEST(OsInfoTest, VersionAndNameComeFromOsRelease) {
    struct Row {
        const char* name;
        QByteArray text;
        std::optional<OsInfo> expected;
    };
    const std::vector<Row> rows = {
        {"debian",
         "PRETTY_NAME=\"Debian GNU/Linux 12 (bookworm)\"\nNAME=\"Debian GNU/Linux\"\nVERSION_ID=\"12\"\n",
         OsInfo{12, 0, 0, "Debian GNU/Linux 12 (bookworm)"}},
        {"two numbers", "NAME=Ubuntu\nVERSION=\"22.04.3 LTS (Jammy Jellyfish)\"\nVERSION_ID=\"22.04\"\n",
         OsInfo{22, 4, 0, "Ubuntu 22.04.3 LTS (Jammy Jellyfish)"}},
        {"three numbers, single quotes", "VERSION_ID='3.19.1'\nPRETTY_NAME='Alpine Linux v3.19'\n",
         OsInfo{3, 19, 1, "Alpine Linux v3.19"}},
        {"comments, blanks and escapes",
         "# comment\n\n  PRETTY_NAME=\"A \\\"quoted\\\" name\"\nVERSION_ID=40\n",
         OsInfo{40, 0, 0, "A \"quoted\" name"}},
        {"no name", "VERSION_ID=7.1\n", OsInfo{7, 1, 0, "Linux 7.1"}},
        {"rolling release without a version", "NAME=\"Arch Linux\"\nBUILD_ID=rolling\n", std::nullopt},
        {"version that is no number", "VERSION_ID=\"n/a\"\n", std::nullopt},
        {"empty", "", std::nullopt},
    };
    for (const Row& row : rows)
        EXPECT_EQ(platform::osInfoFromOsRelease(row.text), row.expected) << row.name;
}

TEST(OsInfoTest, KernelReleaseGivesTheFirstThreeNumbers) {
    // The first three dot-separated numbers are kept, so the WSL release with four keeps 5.15.133,
    // and a missing third number becomes 0. The text is always "Linux" followed by the whole
    // release string.
    EXPECT_EQ(platform::osInfoFromKernelRelease("6.1.0-18-amd64"), (OsInfo{6, 1, 0, "Linux 6.1.0-18-amd64"}));
    EXPECT_EQ(platform::osInfoFromKernelRelease("5.15.133.1-microsoft-standard-WSL2"),
              (OsInfo{5, 15, 133, "Linux 5.15.133.1-microsoft-standard-WSL2"}));
    EXPECT_EQ(platform::osInfoFromKernelRelease("6.7"), (OsInfo{6, 7, 0, "Linux 6.7"}));
    EXPECT_EQ(platform::osInfoFromKernelRelease("unknown"), std::nullopt);
    // A leading number too large to hold gives no result rather than a wrapped value.
    EXPECT_EQ(platform::osInfoFromKernelRelease("99999999999.1"), std::nullopt);
}

TEST(OsInfoTest, RunningSystemHasAVersionAndTheTestValueWins) {
    const OsInfo running = platform::operatingSystemInfo();
    EXPECT_FALSE(running.text.isEmpty());
    // The override must be cleared with nullopt below, or later tests in the same process would
    // keep seeing "Test OS".
    platform::setOperatingSystemInfoForTesting(OsInfo{14, 2, 1, "Test OS"});
    EXPECT_EQ(platform::operatingSystemInfo(), (OsInfo{14, 2, 1, "Test OS"}));
    platform::setOperatingSystemInfoForTesting(std::nullopt);
    EXPECT_EQ(platform::operatingSystemInfo(), running);
}
