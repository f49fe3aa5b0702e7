/*
 * Exercises the memory-mapped ring log through its C functions and through Logger: creating,
 * checking and refusing files, formatting and cutting lines, wrapping the ring, dumping it as text
 * and following it with a cursor. The RingLogTest fixture makes every file in a fresh temporary
 * folder and closes each handle it opened in TearDown, so a test that closes one early clears
 * m_open. Most tests build or inspect raw images with the support helpers and compare bytes. The
 * concurrency tests either run real threads, or drive a SteppedWriter from inside the reader
 * through CopyHook so that writer steps land between exact reader steps.
 */
#include "RingLogTestSupport.h"
#include "common/ScopedEnv.h"
#include "config/core/Logger.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <functional>
#include <gtest/gtest.h>
#include <optional>
#include <random>
#include <set>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

using namespace ringlogtest;

namespace {

// Wall-clock nanoseconds since the epoch, the scale of a line's stamp; for example 2 s and 5 ns
// give 2'000'000'005.
std::uint64_t nowNs() {
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    return std::uint64_t(now.tv_sec) * 1'000'000'000ULL + std::uint64_t(now.tv_nsec);
}

// Gives an empty vector when the file cannot be opened, which the link tests rely on for a target
// that does not exist.
std::vector<unsigned char> readImage(const std::string& path) {
    QFile file(QString::fromStdString(path));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const QByteArray bytes = file.readAll();
    return std::vector<unsigned char>(bytes.begin(), bytes.end());
}

// A failed ASSERT here returns only from this helper, so the calling test goes on running, though
// it is still marked failed.
void writeImage(const std::string& path, const std::vector<unsigned char>& image) {
    QFile file(QString::fromStdString(path));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    ASSERT_EQ(file.write(reinterpret_cast<const char*>(image.data()), qint64(image.size())),
              qint64(image.size()));
}

std::string readText(const std::string& path) {
    QFile file(QString::fromStdString(path));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll().toStdString();
}

// Counts every entry of /proc/self/fd, including the dot entries and the descriptor opendir itself
// holds, so only the difference between two such counts means anything; without /proc it gives
// zero.
int openDescriptorCount() {
    int count = 0;
    if (DIR* dir = opendir("/proc/self/fd")) {
        while (readdir(dir) != nullptr)
            ++count;
        closedir(dir);
    }
    return count;
}

class RingLogTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(m_dir.isValid()); }
    // Closes each handle that open() recorded; a test that closes one itself must clear m_open
    // first, or that handle would be closed twice.
    void TearDown() override {
        for (RingLog* log : m_open)
            ringlog_close(log);
    }

    // Every call without a name gives the same file, so repeated openFresh calls map one ring.
    std::string path(const char* name = "tunnel-log.bin") const { return m_dir.filePath(name).toStdString(); }

    // Only non-null handles are recorded for TearDown.
    RingLog* open(const std::string& file) {
        RingLog* log = ringlog_open(file.c_str());
        if (log != nullptr)
            m_open.push_back(log);
        return log;
    }

    RingLog* openFresh() { return open(path()); }

    QTemporaryDir m_dir;
    std::vector<RingLog*> m_open;
};

// Local time of the dump, fixed for the test and restored after.
class UtcZone {
public:
    // m_zone has already set TZ when this body runs, so tzset makes the dump's local-time
    // conversion use UTC.
    UtcZone() { tzset(); }
    // m_zone is an optional so it can be released here, before tzset reads the time zone again; a
    // plain member would be destroyed only after this body ran.
    ~UtcZone() {
        m_zone.reset();
        tzset();
    }

private:
    std::optional<ScopedEnv> m_zone{std::in_place, "TZ", "UTC"};
};

} // namespace

TEST_F(RingLogTest, NewFileHasTheFixedSizeModeAndMagicAndIsOtherwiseZero) {
    // With the umask cleared, the mode checked below is the one ringlog_open asks for, not one
    // narrowed by the process mask; the old mask is put back at once.
    const mode_t oldMask = umask(0);
    RingLog* log = openFresh();
    umask(oldMask);
    ASSERT_NE(log, nullptr);

    struct stat info {};
    ASSERT_EQ(stat(path().c_str(), &info), 0);
    EXPECT_EQ(info.st_size, 1'064'976);
    EXPECT_EQ(info.st_mode & 0777, 0600u);

    const auto image = readImage(path());
    ASSERT_EQ(image.size(), kRingLogFileSize);
    EXPECT_EQ(get<std::uint32_t>(image, kMagicOffset), 0xABADBEEFu);
    std::vector<unsigned char> expected(kRingLogFileSize, 0);
    put<std::uint32_t>(expected, kMagicOffset, kRingLogMagic);
    // Every byte besides the magic, the index and all slots included, must be zero.
    EXPECT_TRUE(image == expected);
}

TEST_F(RingLogTest, FileWithoutMagicIsResetAndAnyLengthIsCorrected) {
    struct Case {
        const char* name;
        std::size_t size;
    };
    // Files shorter than, equal to and longer than the ring size, filled with random bytes, must
    // all come back at exactly kRingLogFileSize with the magic written and nothing left to read.
    for (const Case& c :
         {Case{"short", 100}, Case{"full size", kRingLogFileSize}, Case{"long", kRingLogFileSize + 4096}}) {
        SCOPED_TRACE(c.name);
        std::vector<unsigned char> garbage(c.size);
        // A fixed seed makes the garbage the same on every run.
        std::mt19937 random(7);
        for (auto& byte : garbage)
            byte = static_cast<unsigned char>(random());
        const std::string file = path(c.name);
        writeImage(file, garbage);

        RingLog* log = open(file);
        ASSERT_NE(log, nullptr);
        EXPECT_EQ(readAllTexts(log).size(), 0u);
        const auto image = readImage(file);
        ASSERT_EQ(image.size(), kRingLogFileSize);
        EXPECT_EQ(get<std::uint32_t>(image, kMagicOffset), kRingLogMagic);
        // Both the next index at offset 0 and the time of slot 0 must be reset to zero.
        EXPECT_EQ(get<std::uint32_t>(image, 0), 0u);
        EXPECT_EQ(get<std::uint64_t>(image, slotOffset(0)), 0u);
    }
}

TEST_F(RingLogTest, FileWithMagicKeepsItsLinesAndNextIndexAcrossOpens) {
    RingLog* first = openFresh();
    ASSERT_NE(first, nullptr);
    ringlog_write_line(first, "APP", "one");
    ringlog_write_line(first, "APP", "two");
    ringlog_close(first);
    // first is closed already; clearing m_open keeps TearDown from closing it again.
    m_open.clear();

    RingLog* again = openFresh();
    ASSERT_NE(again, nullptr);
    ringlog_write_line(again, "NE", "three");
    EXPECT_EQ(readAllTexts(again), (std::vector<std::string>{"[APP] one", "[APP] two", "[NE] three"}));
    // Three writes across two opens leave the next index at 3, so the second open went on from
    // index 2 instead of starting over.
    EXPECT_EQ(get<std::uint32_t>(readImage(path()), 0), 3u);
}

TEST_F(RingLogTest, OpenFailuresGiveNullAndLeaveNoDescriptorOpen) {
    ASSERT_TRUE(QDir(m_dir.path()).mkdir("folder"));
    // A missing folder, a directory, a character device and a null path must each fail without
    // leaving a descriptor open.
    const int before = openDescriptorCount();
    EXPECT_EQ(ringlog_open(path("missing/tunnel-log.bin").c_str()), nullptr);
    EXPECT_EQ(ringlog_open(path("folder").c_str()), nullptr);
    EXPECT_EQ(ringlog_open("/dev/null"), nullptr);
    EXPECT_EQ(ringlog_open(nullptr), nullptr);
    EXPECT_EQ(openDescriptorCount(), before);

    RingLog* log = openFresh();
    ASSERT_NE(log, nullptr);
    // A successful open leaves the count unchanged too: the ring stays reachable through its
    // mapping alone.
    EXPECT_EQ(openDescriptorCount(), before);
}

// The ring is mapped and written in place, so a name that leads to any file but our own ring
// would have that file zeroed and filled with log lines. Such a name gets no ring (the process logs
// to the system log only) and what it leads to stays as it was.
TEST_F(RingLogTest, RingNameThatIsNotOurOwnSingleFileIsRefusedAndLeftAlone) {
    const std::string notes = "my notes, not a log\n";
    struct Row {
        const char* name;
        std::function<bool(const std::string& ring, const std::string& other)> make;
    };
    // Each row makes the ring name lead somewhere other than a regular file of its own, and gives
    // false if it could not.
    const Row rows[] = {
        {"symbolic link to a file of the user's",
         [](const std::string& ring, const std::string& other) {
             return symlink(other.c_str(), ring.c_str()) == 0;
         }},
        {"symbolic link to a ring image",
         [](const std::string& ring, const std::string& other) {
             writeImage(other, emptyImage());
             return symlink(other.c_str(), ring.c_str()) == 0;
         }},
        {"symbolic link to a missing file",
         [](const std::string& ring, const std::string& other) {
             // notes.txt is removed before linking here, so otherBefore is empty and the file must
             // still be absent afterwards.
             return QFile::remove(QString::fromStdString(other)) && symlink(other.c_str(), ring.c_str()) == 0;
         }},
        {"hard link to a file of the user's",
         [](const std::string& ring, const std::string& other) { return link(other.c_str(), ring.c_str()) == 0; }},
        {"named pipe", [](const std::string& ring, const std::string&) { return mkfifo(ring.c_str(), 0600) == 0; }},
        {"folder", [](const std::string& ring, const std::string&) { return mkdir(ring.c_str(), 0700) == 0; }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Each row works in its own folder, named after the row with spaces turned to dashes, so
        // rows cannot disturb one another.
        const QString folder = m_dir.filePath(QString::fromUtf8(row.name).replace(' ', '-'));
        ASSERT_TRUE(QDir().mkpath(folder));
        const std::string ring = (folder + "/tunnel-log.bin").toStdString();
        const std::string other = (folder + "/notes.txt").toStdString();
        writeImage(other, std::vector<unsigned char>(notes.begin(), notes.end()));
        ASSERT_TRUE(row.make(ring, other));
        const auto otherBefore = readImage(other);
        struct stat ringBefore {};
        // lstat looks at the name itself, not at what a link leads to, so the inode and size
        // compared below belong to the ring name.
        ASSERT_EQ(lstat(ring.c_str(), &ringBefore), 0);

        const int descriptors = openDescriptorCount();
        EXPECT_EQ(open(ring), nullptr);
        EXPECT_EQ(openDescriptorCount(), descriptors);
        // A Logger over a refused ring must report that it is not open and drop the line without
        // touching either file.
        Logger logger("APP", ring);
        EXPECT_FALSE(logger.isOpen());
        logger.writeLine("dropped");

        EXPECT_TRUE(readImage(other) == otherBefore);
        // For the missing-file row this expects notes.txt still absent; for every other row, still
        // present.
        EXPECT_EQ(QFile::exists(QString::fromStdString(other)), !otherBefore.empty());
        struct stat ringAfter {};
        ASSERT_EQ(lstat(ring.c_str(), &ringAfter), 0);
        // Same inode and size: the name was neither replaced nor truncated.
        EXPECT_EQ(ringAfter.st_ino, ringBefore.st_ino);
        EXPECT_EQ(ringAfter.st_size, ringBefore.st_size);
    }
}

// Only where this test may hand a file to another user (it runs as root).
TEST_F(RingLogTest, RingFileOfAnotherUserIsRefusedAndLeftAlone) {
    const std::string ring = path();
    std::vector<unsigned char> image = emptyImage();
    // A well-formed image with one line and next index 1, so ownership is the only ground for
    // refusing it.
    putLine(image, 0, 1, "[NE] theirs");
    put<std::uint32_t>(image, 0, 1);
    writeImage(ring, image);
    // Handing the file to another user and group needs privilege; without it the test is skipped.
    if (chown(ring.c_str(), 65534, 65534) != 0)
        GTEST_SKIP() << "this test cannot give a file to another user";
    EXPECT_EQ(open(ring), nullptr);
    // The file must be byte for byte as written, not reset.
    EXPECT_TRUE(readImage(ring) == image);
}

TEST_F(RingLogTest, LineIsTagInBracketsAndMessageStampedWithTheWallClock) {
    RingLog* log = openFresh();
    ASSERT_NE(log, nullptr);
    const std::uint64_t before = nowNs();
    ringlog_write_line(log, "APP", "startActivation: Starting tunnel");
    const std::uint64_t after = nowNs();

    std::uint32_t cursor = kRingLogAllLines;
    const auto lines = readLines(log, cursor);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].text, "[APP] startActivation: Starting tunnel");
    // The stamp must fall between the two clock readings taken around the write.
    EXPECT_GE(lines[0].timeNs, before);
    EXPECT_LE(lines[0].timeNs, after);
}

TEST_F(RingLogTest, TextIsCutAt511BytesWithTheRestOfTheSlotZero) {
    RingLog* log = openFresh();
    ASSERT_NE(log, nullptr);
    // "[APP] " takes 6 of the 511 usable text bytes, so 505 of the 600 x's remain and the 512th
    // byte holds the terminating zero.
    ringlog_write_line(log, "APP", std::string(600, 'x'));
    // A multi-byte character straddling the limit is cut inside.
    ringlog_write_line(log, "APP", std::string(504, 'y') + "\xC3\xA4\xC3\xA4");

    const auto texts = readAllTexts(log);
    ASSERT_EQ(texts.size(), 2u);
    EXPECT_EQ(texts[0], "[APP] " + std::string(505, 'x'));
    EXPECT_EQ(texts[0].size(), 511u);
    // 504 y's plus the 6-byte tag fill 510 bytes, so only the first byte of the two-byte character
    // fits and its second byte is dropped.
    EXPECT_EQ(texts[1], "[APP] " + std::string(504, 'y') + "\xC3");

    const auto image = readImage(path());
    // Byte 511 of slot 0's text is the terminator.
    EXPECT_EQ(image[slotOffset(0) + 8 + 511], 0);

    // A shorter line in a reused slot leaves no bytes of the longer one behind.
    std::vector<unsigned char> full = emptyImage();
    // A slot filled with all 512 text bytes and no terminator.
    putLine(full, 0, 1, std::string(512, 'z'));
    writeImage(path("reused"), full);
    RingLog* reused = open(path("reused"));
    ASSERT_NE(reused, nullptr);
    // The magic is present, so opening keeps the contents; with the index at 0 the new line goes
    // into that same slot.
    ringlog_write_line(reused, "A", "b");
    const auto after = readImage(path("reused"));
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&after[slotOffset(0) + 8]), 5), std::string("[A] b"));
    // Every byte after "[A] b" must be zero again.
    for (std::size_t i = 5; i < kRingLogTextSize; ++i)
        ASSERT_EQ(after[slotOffset(0) + 8 + i], 0) << i;
}

TEST_F(RingLogTest, EmbeddedNulEndsTheTextAsFormattingWould) {
    RingLog* log = openFresh();
    ASSERT_NE(log, nullptr);
    // The view holds 7 bytes with a NUL after "abc"; only what precedes the NUL is stored.
    ringlog_write_line(log, "APP", std::string_view("abc\0def", 7));
    EXPECT_EQ(readAllTexts(log), std::vector<std::string>{"[APP] abc"});
}

TEST_F(RingLogTest, Line2049OverwritesTheFirstAndTheDumpListsTheRestOldestFirst) {
    UtcZone utc;
    RingLog* log = openFresh();
    ASSERT_NE(log, nullptr);
    for (int i = 1; i <= 2049; ++i)
        ringlog_write_line(log, "APP", "line " + std::to_string(i));

    const auto texts = readAllTexts(log);
    ASSERT_EQ(texts.size(), 2048u);
    EXPECT_EQ(texts.front(), "[APP] line 2");
    EXPECT_EQ(texts.back(), "[APP] line 2049");

    const std::string out = path("dump.txt");
    ASSERT_EQ(ringlog_dump_to_file(out.c_str(), log), 0);
    const QStringList dumped = QString::fromStdString(readText(out)).split('\n', Qt::SkipEmptyParts);
    ASSERT_EQ(dumped.size(), 2048);
    // Each dumped line is a local date and time with six fractional digits, then ": " and the
    // stored text.
    const QRegularExpression shape(R"(^\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{6}: \[APP\] line (\d+)$)");
    for (int i = 0; i < dumped.size(); ++i) {
        const auto match = shape.match(dumped[i]);
        ASSERT_TRUE(match.hasMatch()) << dumped[i].toStdString();
        ASSERT_EQ(match.captured(1).toInt(), i + 2);
    }
}

TEST_F(RingLogTest, DumpWritesLocalTimeWithTruncatedMicroseconds) {
    UtcZone utc;
    auto image = emptyImage();
    // Next index 2 marks slots 0 and 1 as written.
    put<std::uint32_t>(image, 0, 2);
    // 1'700'000'000'123'456'789 ns is 1'700'000'000 s plus 123'456'789 ns; the dump shows .123456,
    // dropping the last 789 ns.
    putLine(image, 0, 1'700'000'000'123'456'789ULL, "[APP] first");
    // The 999 ns past the whole second still give .000000: microseconds are truncated, never
    // rounded up.
    putLine(image, 1, 1'700'000'001'000'000'999ULL, "[NE] second");
    writeImage(path(), image);
    RingLog* log = openFresh();
    ASSERT_NE(log, nullptr);

    const std::string out = path("dump.txt");
    ASSERT_EQ(ringlog_dump_to_file(out.c_str(), log), 0);
    EXPECT_EQ(readText(out), "2023-11-14 22:13:20.123456: [APP] first\n"
                             "2023-11-14 22:13:21.000000: [NE] second\n");
}

TEST_F(RingLogTest, DumpOfAnEmptyRingIsAnEmptyFileCreatedOwnerOnly) {
    RingLog* log = openFresh();
    ASSERT_NE(log, nullptr);
    const std::string out = path("dump.txt");
    // The umask is cleared around the dump so the 0600 checked below is the mode the dump asks
    // for.
    const mode_t oldMask = umask(0);
    const int result = ringlog_dump_to_file(out.c_str(), log);
    umask(oldMask);
    ASSERT_EQ(result, 0);
    struct stat info {};
    ASSERT_EQ(stat(out.c_str(), &info), 0);
    EXPECT_EQ(info.st_size, 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
}

TEST_F(RingLogTest, DumpReplacesTheContentsOfAnExistingFile) {
    RingLog* log = openFresh();
    ASSERT_NE(log, nullptr);
    ringlog_write_line(log, "APP", "only");
    const std::string out = path("dump.txt");
    {
        QFile file(QString::fromStdString(out));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        // 10000 bytes sit in the file beforehand; only one line may remain afterwards, so the file
        // was truncated rather than overwritten in place.
        file.write(QByteArray(10000, 'o'));
    }
    ASSERT_EQ(ringlog_dump_to_file(out.c_str(), log), 0);
    const std::string text = readText(out);
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 1);
    EXPECT_NE(text.find(": [APP] only\n"), std::string::npos);
}

TEST_F(RingLogTest, DumpReportsFailuresAsNegatedErrorNumbers) {
    RingLog* log = openFresh();
    ASSERT_NE(log, nullptr);
    ringlog_write_line(log, "APP", "a line");
    // A missing folder is reported as -ENOENT.
    EXPECT_EQ(ringlog_dump_to_file(path("missing/dump.txt").c_str(), log), -ENOENT);
    // Only regular files are replaced: never a device.
    EXPECT_EQ(ringlog_dump_to_file("/dev/full", log), -EINVAL);
}

TEST_F(RingLogTest, ReadingFromCursorFollowsNewLines) {
    RingLog* log = openFresh();
    ASSERT_NE(log, nullptr);

    // On an empty ring the cursor stays kRingLogAllLines, so a later read still starts from the
    // oldest line.
    std::uint32_t cursor = kRingLogAllLines;
    EXPECT_TRUE(readLines(log, cursor).empty());
    EXPECT_EQ(cursor, kRingLogAllLines);

    for (const char* text : {"a", "b", "c"})
        ringlog_write_line(log, "T", text);
    auto lines = readLines(log, cursor);
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0].text, "[T] a");
    EXPECT_EQ(lines[2].text, "[T] c");
    // After three lines written from index 0, the cursor is 3, where the next line will go.
    EXPECT_EQ(cursor, 3u);

    EXPECT_TRUE(readLines(log, cursor).empty());
    // A read with nothing new returns no lines and leaves the cursor as it was.
    EXPECT_EQ(cursor, 3u);

    ringlog_write_line(log, "T", "d");
    ringlog_write_line(log, "T", "e");
    lines = readLines(log, cursor);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].text, "[T] d");
    EXPECT_EQ(lines[1].text, "[T] e");
    EXPECT_EQ(cursor, 5u);
}

TEST_F(RingLogTest, CursorWrapsAroundTheRingAndTheIndexPast32Bits) {
    auto image = emptyImage();
    // The next index sits just below the 32-bit limit: four writes take indexes 0xFFFFFFFE,
    // 0xFFFFFFFF, 0 and 1, which land in slots 2046, 2047, 0 and 1.
    put<std::uint32_t>(image, 0, 0xFFFFFFFEu);
    writeImage(path(), image);
    RingLog* log = openFresh();
    ASSERT_NE(log, nullptr);

    for (const char* text : {"w", "x", "y", "z"})
        ringlog_write_line(log, "T", text);
    const auto after = readImage(path());
    // The 32-bit index wrapped past zero to 2.
    EXPECT_EQ(get<std::uint32_t>(after, 0), 2u);
    EXPECT_NE(get<std::uint64_t>(after, slotOffset(2046)), 0u);
    EXPECT_NE(get<std::uint64_t>(after, slotOffset(1)), 0u);

    // A cursor at slot 2046 yields the four lines in write order across the ring's end and comes
    // back at slot 2.
    std::uint32_t cursor = 2046;
    const auto lines = readLines(log, cursor);
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[0].text, "[T] w");
    EXPECT_EQ(lines[3].text, "[T] z");
    EXPECT_EQ(cursor, 2u);
}

TEST_F(RingLogTest, TwoMappingsOfOneFileShareTheRing) {
    RingLog* app = openFresh();
    RingLog* extension = openFresh();
    ASSERT_NE(app, nullptr);
    ASSERT_NE(extension, nullptr);
    // Two opens of one file give distinct handles that still see each other's lines in the order
    // written.
    ASSERT_NE(app, extension);
    ringlog_write_line(app, "APP", "one");
    ringlog_write_line(extension, "NE", "two");
    ringlog_write_line(app, "APP", "three");
    EXPECT_EQ(readAllTexts(extension), (std::vector<std::string>{"[APP] one", "[NE] two", "[APP] three"}));
}

TEST_F(RingLogTest, ConcurrentWritersLoseNoLineAndTearNone) {
    RingLog* log = openFresh();
    ASSERT_NE(log, nullptr);
    constexpr int kThreads = 8;
    // 8 threads times 256 lines make exactly kRingLogLineCount lines, so the ring fills once and
    // no line is overwritten.
    constexpr int kLinesPerThread = kRingLogLineCount / kThreads;
    // Long lines make a torn write likely to show.
    auto body = [](int thread, int line) {
        return std::to_string(thread) + "-" + std::to_string(line) + "-" +
               std::string(300, char('a' + thread));
    };

    // go holds every writer until all threads exist so they write at once; writing keeps the
    // reader looping until the writers are joined.
    std::atomic<bool> go{false};
    std::atomic<bool> writing{true};
    std::vector<std::thread> writers;
    for (int t = 0; t < kThreads; ++t) {
        writers.emplace_back([&, t] {
            while (!go.load())
                std::this_thread::yield();
            for (int i = 0; i < kLinesPerThread; ++i)
                ringlog_write_line(log, "W", body(t, i));
        });
    }
    // A reader running alongside must only ever see terminated texts inside the slot.
    std::thread reader([&] {
        std::uint32_t cursor = kRingLogAllLines;
        while (writing.load()) {
            std::vector<Line> lines;
            cursor = ringlog_read_from_cursor(log, cursor, &lines, collectLine);
            for (const Line& line : lines)
                ASSERT_LT(line.text.size(), kRingLogTextSize);
        }
    });
    go = true;
    for (auto& writer : writers)
        writer.join();
    writing = false;
    reader.join();

    const auto texts = readAllTexts(log);
    // Every line must be there once: two writers claiming one slot would lose a line.
    ASSERT_EQ(texts.size(), kRingLogLineCount);
    std::set<std::string> expected;
    for (int t = 0; t < kThreads; ++t)
        for (int i = 0; i < kLinesPerThread; ++i)
            expected.insert("[W] " + body(t, i));
    EXPECT_EQ(std::set<std::string>(texts.begin(), texts.end()), expected);
    // The next index equals the number of lines written, so each write advanced it exactly once.
    EXPECT_EQ(get<std::uint32_t>(readImage(path()), 0), kRingLogLineCount);
}

namespace {

// A writer working on the mapping one step at a time, as ringlog_write_line does: claim the next
// index and zero the slot's time, write the text, stamp the line. Claiming and zeroing are one step
// in claim(): a slot whose writer stalls between the two still holds its older line whole, which no
// reader can tell from the new one (see the reader's copy).
class SteppedWriter {
public:
    // Treats the handle as a pointer to the start of the mapping, laid out like the file image:
    // next index at offset 0, then the slots.
    explicit SteppedWriter(RingLog* log) : m_ring(reinterpret_cast<unsigned char*>(log)) {}

    // fetch_add on the shared index gives this claim its own index even against other writers;
    // masking maps it to a slot, whose time is then zeroed before any text changes.
    std::uint32_t claim() {
        const std::uint32_t slot =
            std::atomic_ref<std::uint32_t>(word<std::uint32_t>(0)).fetch_add(1) & kRingLogSlotMask;
        zero(slot);
        return slot;
    }
    void zero(std::uint32_t slot) { stamp(slot, 0); }
    // Bytes [from, to) of the slot's 512 text bytes, from `text` padded with zeros.
    void writeText(std::uint32_t slot, const std::string& text, std::size_t from, std::size_t to) {
        // Padding to the full text size makes any range past the text's end write zeros, so the
        // second half also clears an older line's bytes.
        std::string padded = text;
        padded.resize(kRingLogTextSize, '\0');
        std::memcpy(m_ring + slotOffset(slot) + 8 + from, padded.data() + from, to - from);
    }
    void stamp(std::uint32_t slot, std::uint64_t timeNs) { word<std::uint64_t>(slotOffset(slot)) = timeNs; }

private:
    // Reads and writes the mapping in place at a byte offset.
    template <typename T> T& word(std::size_t offset) { return *reinterpret_cast<T*>(m_ring + offset); }

    unsigned char* m_ring;
};

// Runs `edit` at the reader's steps while installed.
class CopyHook {
public:
    using Edit = std::function<void(RingLogCopyStep, std::uint32_t slot)>;
    // The destructor removes the hook by passing null, so the hook stays installed exactly as long
    // as this object lives.
    explicit CopyHook(Edit edit) : m_edit(std::move(edit)) { ringlog_set_copy_hook_for_testing(call, this); }
    ~CopyHook() { ringlog_set_copy_hook_for_testing(nullptr, nullptr); }
    // Copying is deleted because the installed hook holds this object's address as its context.
    CopyHook(const CopyHook&) = delete;
    CopyHook& operator=(const CopyHook&) = delete;

private:
    static void call(RingLogCopyStep step, std::uint32_t slot, void* context) {
        static_cast<CopyHook*>(context)->m_edit(step, slot);
    }
    Edit m_edit;
};

// Long texts whose halves differ from line to line, so that a mix of two shows.
std::string steppedText(int n) {
    // n % 26 picks the letter, so neighboring lines differ in both halves of their text bytes and
    // a mix of two would show.
    return "[APP] " + std::to_string(n) + " " + std::string(300, char('a' + n % 26));
}

} // namespace

// A reader following the ring while a writer appends (the log window's live view) gets every
// line once, in order: from its first fetch, which starts mid-write, and across the wrap. The
// writer takes its steps between the reader's, at several paces, so lines are claimed, half
// written and stamped at every point of the reader's copy.
TEST_F(RingLogTest, ReaderFollowingAWriterGetsEveryLineInOrderAcrossTheWrap) {
    // Three laps of the ring plus 100 lines, so the reader follows across several wraps.
    constexpr int kLines = 3 * kRingLogLineCount + 100;
    constexpr int kStepsPerLine = 4;
    // Each read copies 2 x 2048 + 2 steps; one writer step every 2 reader steps at most keeps
    // the writer below a ring ahead of a reader that reads again at once.
    for (const int pace : {2, 3, 7, 29}) {
        SCOPED_TRACE(pace);
        // One file per pace, so each run starts from an empty ring.
        const std::string file = path(("live" + std::to_string(pace)).c_str());
        RingLog* log = open(file);
        ASSERT_NE(log, nullptr);
        SteppedWriter writer(log);
        std::uint32_t slot = 0; // the writer's current one
        int step = 0;           // of the writer, over all lines
        int readerSteps = 0;
        CopyHook hook([&](RingLogCopyStep, std::uint32_t) {
            // Only every pace-th reader step advances the writer by one step, and none once every
            // line is done.
            if (++readerSteps % pace != 0 || step >= kLines * kStepsPerLine)
                return;
            const int line = step / kStepsPerLine;
            switch (step % kStepsPerLine) {
            case 0:
                slot = writer.claim();
                break;
            case 1:
                writer.writeText(slot, steppedText(line), 0, kRingLogTextSize / 2);
                break;
            case 2:
                writer.writeText(slot, steppedText(line), kRingLogTextSize / 2, kRingLogTextSize);
                break;
            default:
                // Stamps differ from line to line and are never zero.
                writer.stamp(slot, 1'700'000'000'000'000'000ULL + std::uint64_t(line));
            }
            ++step;
        });

        std::uint32_t cursor = kRingLogAllLines;
        std::vector<std::string> received;
        auto follow = [&] {
            for (const Line& line : readLines(log, cursor))
                received.push_back(line.text);
        };
        // Reading again at once keeps the reader close behind; the writer moves only while a read
        // is under way, through the hook.
        while (step < kLines * kStepsPerLine)
            follow();
        follow(); // the writer is done: this fetch brings the rest

        std::vector<std::string> expected;
        for (int i = 0; i < kLines; ++i)
            expected.push_back(steppedText(i));
        // Every line exactly once and in order: none missed, repeated or mixed across a wrap.
        ASSERT_EQ(received.size(), expected.size());
        for (std::size_t i = 0; i < expected.size(); ++i)
            ASSERT_EQ(received[i], expected[i]) << "line " << i;
    }
}

// A line written while the reader copies it comes out as nothing, never as the line it replaces
// nor as a mix of the two; the next read brings it whole.
TEST_F(RingLogTest, LineWrittenDuringTheCopyIsLeftForTheNextRead) {
    // The reader has read up to line 2047. Slots 0 to 4 hold lines 2048 to 2052, slots 6 to 2047
    // lines 6 to 2047 of the first lap; line 2053's writer claimed slot 5, which still holds line 5,
    // before the read began, and goes on writing it during the read.
    constexpr std::uint32_t kSlot = 5;
    auto text = [](std::uint32_t line) { return steppedText(int(line)); };
    auto stampOf = [](std::uint32_t line) { return 1'700'000'000'000'000'000ULL + line; };
    struct Case {
        const char* name;
        bool zeroedBefore;     // the writer had zeroed the slot's time before the read
        RingLogCopyStep step;  // the reader's step at slot 5 after which the writer goes on
        std::size_t textBytes; // of the new text written then
        bool stamped;          // and stamped then
        bool deliveredAtOnce;  // the new line comes with this read
    };
    using enum RingLogCopyStep;
    const Case cases[] = {
        {"zeroed before the read", true, slotTimeRead, 0, false, false},
        {"time zeroed after it was read", false, slotTimeRead, 0, false, false},
        {"half written after the time was read", false, slotTimeRead, kRingLogTextSize / 2, false, false},
        {"written after the time was read", false, slotTimeRead, kRingLogTextSize, false, false},
        {"written and stamped after the time was read", false, slotTimeRead, kRingLogTextSize, true, false},
        {"written and stamped after the text was copied", false, slotTextCopied, kRingLogTextSize, true,
         false},
        {"written and stamped before the slot was reached", false, indexRead, kRingLogTextSize, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto image = emptyImage();
        for (std::uint32_t line = 6; line < 2053; ++line)
            putLine(image, line & kRingLogSlotMask, stampOf(line), text(line));
        putLine(image, kSlot, c.zeroedBefore ? 0 : stampOf(kSlot), text(kSlot));
        put<std::uint32_t>(image, 0, 2054);
        const std::string file = path(c.name);
        writeImage(file, image);
        RingLog* log = open(file);
        ASSERT_NE(log, nullptr);
        SteppedWriter writer(log);

        std::uint32_t cursor = 2048 & kRingLogSlotMask;
        std::vector<std::string> texts;
        {
            CopyHook hook([&](RingLogCopyStep step, std::uint32_t slot) {
                // The writer acts after the case's step at slot 5, or at indexRead, for which the
                // slot is not checked.
                if (step != c.step || (step != indexRead && slot != kSlot))
                    return;
                // As in claim, the time is zeroed before any text byte changes.
                writer.zero(kSlot);
                writer.writeText(kSlot, text(2053), 0, c.textBytes);
                if (c.stamped)
                    writer.stamp(kSlot, stampOf(2053));
            });
            for (const Line& line : readLines(log, cursor))
                texts.push_back(line.text);
        }
        std::vector<std::string> expected;
        for (std::uint32_t line = 2048; line < (c.deliveredAtOnce ? 2054u : 2053u); ++line)
            expected.push_back(text(line));
        EXPECT_EQ(texts, expected);
        if (c.deliveredAtOnce)
            continue;
        // The cursor stays at slot 5, so the next read comes back for the line left behind.
        EXPECT_EQ(cursor, kSlot);

        writer.writeText(kSlot, text(2053), 0, kRingLogTextSize);
        writer.stamp(kSlot, stampOf(2053));
        const auto next = readLines(log, cursor);
        ASSERT_EQ(next.size(), 1u);
        EXPECT_EQ(next[0].text, text(2053));
        EXPECT_EQ(next[0].timeNs, stampOf(2053));
        EXPECT_EQ(cursor, kSlot + 1);
    }
}

TEST_F(RingLogTest, CorruptedRingIsReadWithoutLeavingItsSlots) {
    // A file that carries the magic but whose index, times and texts are nonsense: no text ends in
    // its slot, so a reader that trusted the contents would run past the mapping.
    auto image = emptyImage();
    std::mt19937 random(42);
    // OR-ing with 1 makes every byte nonzero, so no time is zero and no text ends inside its slot;
    // the last 8 bytes, magic included, stay as emptyImage left them.
    for (std::size_t i = 0; i < kRingLogFileSize - 8; ++i)
        image[i] = static_cast<unsigned char>(random() | 1);
    // An index far beyond the number of lines the ring can hold.
    put<std::uint32_t>(image, 0, 0xDEADBEEFu);
    writeImage(path(), image);
    RingLog* log = openFresh();
    ASSERT_NE(log, nullptr);

    // Cursors of every kind: all lines, inside the ring, at its last slot, just past it and far
    // past it.
    for (std::uint32_t cursor : {kRingLogAllLines, 0u, 5u, 2047u, 2048u, 0x7FFFFFFFu, 0xFFFFFFFEu}) {
        std::uint32_t next = cursor;
        const auto lines = readLines(log, next);
        EXPECT_LE(lines.size(), kRingLogLineCount);
        for (const Line& line : lines)
            ASSERT_EQ(line.text.size(), kRingLogTextSize - 1);
        // The returned cursor is either the one passed in or a slot inside the ring.
        EXPECT_TRUE(next == cursor || next < kRingLogLineCount) << next;
    }
    const std::string out = path("dump.txt");
    const int result = ringlog_dump_to_file(out.c_str(), log);
    // The dump may fail but must return 0 or a negated error number.
    EXPECT_LE(result, 0);

    // Writing into it stays inside the ring too.
    ringlog_write_line(log, "APP", "after");
    // The write advanced the index by one and used the slot of the old index, which the read below
    // starts from.
    EXPECT_EQ(get<std::uint32_t>(readImage(path()), 0), 0xDEADBEF0u);
    std::uint32_t cursor = 0xDEADBEEFu & kRingLogSlotMask;
    const auto lines = readLines(log, cursor);
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines[0].text, "[APP] after");
}

TEST_F(RingLogTest, RandomRingContentsNeverCrashAReader) {
    std::mt19937 random(1234);
    for (int round = 0; round < 20; ++round) {
        auto image = emptyImage();
        for (std::uint32_t slot = 0; slot < kRingLogLineCount; ++slot) {
            // A quarter of the slots stay empty; the rest get a small or a near-maximal time and
            // random text bytes.
            const int kind = int(random() % 4);
            if (kind == 0)
                continue; // empty slot
            put<std::uint64_t>(image, slotOffset(slot), kind == 1 ? random() : ~0ULL - random());
            for (std::size_t i = 0; i < kRingLogTextSize; ++i)
                image[slotOffset(slot) + 8 + i] = static_cast<unsigned char>(random());
        }
        put<std::uint32_t>(image, 0, random());
        const std::string file = path(("r" + std::to_string(round)).c_str());
        writeImage(file, image);
        RingLog* log = open(file);
        ASSERT_NE(log, nullptr);
        // Odd rounds read every line, even rounds start from a random cursor.
        std::uint32_t cursor = round % 2 ? kRingLogAllLines : std::uint32_t(random());
        for (const Line& line : readLines(log, cursor))
            ASSERT_LT(line.text.size(), kRingLogTextSize);
        const std::string out = file + ".txt";
        EXPECT_LE(ringlog_dump_to_file(out.c_str(), log), 0);
    }
}

TEST_F(RingLogTest, NullHandleIsIgnored) {
    ringlog_write_line(nullptr, "APP", "nothing");
    // The given cursor comes back unchanged; the callback's context is null here, so this also
    // relies on the callback not being called.
    EXPECT_EQ(ringlog_read_from_cursor(nullptr, 7, nullptr, collectLine), 7u);
    EXPECT_EQ(ringlog_dump_to_file(path("dump.txt").c_str(), nullptr), -EINVAL);
    ringlog_close(nullptr);
}
