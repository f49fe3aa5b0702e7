/*
 * Exercises the memory-backed and JSON-file-backed user-defaults stores through the shared
 * UserDefaults interface. Table-driven rows check two things: each supported value comes back with
 * a fixed type, and each refused value leaves the earlier value in place. The file tests cover
 * several cases. The file gets private modes and is replaced whole, with no temporary left behind.
 * Failed or over-limit writes are reported while the value is still held for the run. A damaged
 * file is set aside under a time-stamped name, logged, and reported once. A file that cannot be
 * opened is left untouched. The last test swaps the process-wide standard store and installs a
 * fresh memory store afterwards for later tests.
 */
#include "common/ScopedEnv.h"
#include "common/ScopedFileSizeLimit.h"

#include "platform/FileUserDefaults.h"
#include "platform/MemoryUserDefaults.h"
#include "platform/UserDefaults.h"
#include "platform/core/CaptureSystemLog.h"

#include <QDate>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QUrl>
#include <cmath>
#include <functional>
#include <gtest/gtest.h>
#include <limits>
#include <optional>
#include <sys/fsuid.h>
#include <sys/stat.h>
#include <unistd.h>

using platform::FileUserDefaults;
using platform::MemoryUserDefaults;
using platform::UserDefaults;

namespace {

// Same type and value, all the way down: text and data, integer and bool must stay apart.
bool sameValue(const QVariant& a, const QVariant& b) {
    // The type check comes first because QVariant's == converts between types. Without it, bool
    // true and integer 1, or a QString and a QByteArray holding the same bytes, could compare
    // equal.
    if (a.typeId() != b.typeId())
        return false;
    switch (a.typeId()) {
    // Lists are compared element by element through this same function, so the type rule holds at
    // every depth of nesting.
    case QMetaType::QVariantList: {
        const QVariantList x = a.toList();
        const QVariantList y = b.toList();
        if (x.size() != y.size())
            return false;
        for (qsizetype i = 0; i < x.size(); ++i)
            if (!sameValue(x[i], y[i]))
                return false;
        return true;
    }
    case QMetaType::QVariantMap: {
        const QVariantMap x = a.toMap();
        const QVariantMap y = b.toMap();
        // QVariantMap keeps its keys sorted, so equal key lists mean the same key set. Each value
        // is then compared recursively, and y.value() never falls back to a default.
        if (x.keys() != y.keys())
            return false;
        for (auto it = x.cbegin(); it != x.cend(); ++it)
            if (!sameValue(it.value(), y.value(it.key())))
                return false;
        return true;
    }
    default:
        // Leaves are compared with QVariant == only after their types are known to match.
        return a == b;
    }
}

// Renders a value as compact JSON inside a {"v": ...} wrapper, followed by its metatype name, for
// failure messages. A value that JSON cannot show still reports its type.
std::string describe(const QVariant& value) {
    return QString::fromUtf8(
               QJsonDocument::fromVariant(QVariantMap{{"v", value}}).toJson(QJsonDocument::Compact))
               .toStdString() +
           " type " + value.metaType().name();
}

// The read-back value differs from the stored one where the stores normalise types. For example,
// int 42 and unsigned 7u come back as qlonglong, QStringList comes back as QVariantList, and
// QVariantHash comes back as QVariantMap.
struct RoundTrip {
    const char* name;
    QVariant stored;
    QVariant readBack;
};

std::vector<RoundTrip> roundTrips() {
    // The explicit length keeps the embedded zero byte, which the C-string constructor would
    // otherwise stop at.
    const QByteArray binary("\x00\xFF\x7F text \x80", 10);
    // Edge rows include 2^62+1, which needs more than a double's 53-bit mantissa and so shows that
    // integers are not stored through a double. Other rows are a text of digits that must stay
    // text, and maps whose keys look like the file's own "$data" or "$map" wrappers, which must
    // still read back as plain maps.
    return {
        {"true", true, true},
        {"false", false, false},
        {"int", 42, qlonglong(42)},
        {"negative int", -7, qlonglong(-7)},
        {"zero is a number, not false", 0, qlonglong(0)},
        {"large integer", qlonglong(1) << 52, qlonglong(1) << 52},
        {"integer beyond double precision", (qlonglong(1) << 62) + 1, (qlonglong(1) << 62) + 1},
        {"unsigned", 7u, qlonglong(7)},
        {"double", 1.5, 1.5},
        {"tiny double", 1e-300, 1e-300},
        {"text", QString("hello"), QString("hello")},
        {"empty text", QString(""), QString("")},
        {"unicode text", QString::fromUtf8("Ühendatud 🔒"), QString::fromUtf8("Ühendatud 🔒")},
        {"text of digits stays text", QString("42"), QString("42")},
        {"data", binary, binary},
        {"data that reads as text stays data", QByteArray("abc"), QByteArray("abc")},
        {"empty data", QByteArray(""), QByteArray("")},
        {"text list", QStringList{"a", "b"}, QVariantList{QString("a"), QString("b")}},
        {"mixed list", QVariantList{true, 3, QString("x"), QByteArray("y"), 2.5},
         QVariantList{true, qlonglong(3), QString("x"), QByteArray("y"), 2.5}},
        {"empty list", QVariantList{}, QVariantList{}},
        {"map", QVariantMap{{"a", 1}, {"b", QVariantList{QByteArray("z")}}},
         QVariantMap{{"a", qlonglong(1)}, {"b", QVariantList{QByteArray("z")}}}},
        {"empty map", QVariantMap{}, QVariantMap{}},
        {"map shaped like data", QVariantMap{{"$data", QString("AAAA")}},
         QVariantMap{{"$data", QString("AAAA")}}},
        {"map shaped like a wrapper", QVariantMap{{"$map", QVariantMap{}}},
         QVariantMap{{"$map", QVariantMap{}}}},
        {"hash", QVariantHash{{"k", false}}, QVariantMap{{"k", false}}},
    };
}

struct Refused {
    const char* name;
    QVariant value;
};

// Refused values include NaN, infinities, dates and URLs, and the same kinds nested inside a list
// or map. A check made only at the top level would therefore not be enough.
std::vector<Refused> refusedValues() {
    return {
        {"invalid", QVariant()},
        {"date", QDate(2024, 1, 2)},
        {"url", QUrl("https://example.invalid")},
        {"not a number", std::nan("")},
        {"infinity", std::numeric_limits<double>::infinity()},
        {"date inside a list", QVariantList{1, QDate(2024, 1, 2)}},
        {"infinity inside a map", QVariantMap{{"x", -std::numeric_limits<double>::infinity()}}},
    };
}

// This id is used as both user and group: the test's files are given to it, and it becomes the
// file-system identity when the tests run as root.
constexpr uid_t kNobody = 65534;

// Runs this thread's file access as another user for one scope. A root thread that takes another
// file-system user also drops its power to bypass file permissions, until it takes root back.
class ScopedFileSystemUser {
public:
    // setfsgid and setfsuid return the previous id, which is stored so the destructor can restore
    // it. Because m_gid is declared first, the group changes before the user, and the destructor
    // takes the user back first.
    ScopedFileSystemUser(uid_t uid, gid_t gid)
        : m_gid(gid_t(::setfsgid(gid))), m_uid(uid_t(::setfsuid(uid))) {}
    ~ScopedFileSystemUser() {
        ::setfsuid(m_uid);
        ::setfsgid(m_gid);
    }
    // Copying is deleted so the saved ids are restored exactly once.
    ScopedFileSystemUser(const ScopedFileSystemUser&) = delete;
    ScopedFileSystemUser& operator=(const ScopedFileSystemUser&) = delete;

private:
    gid_t m_gid;
    uid_t m_uid;
};

// A failed stat yields 0, so a path that has gone missing never matches a recorded inode.
ino_t inodeOf(const QString& path) {
    struct stat info {};
    return ::stat(QFile::encodeName(path).constData(), &info) == 0 ? info.st_ino : 0;
}

class UserDefaultsTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(m_dir.isValid()); }
    // The default path puts the file one folder down, so tests can check the mode of the folder
    // the store creates.
    QString file(const char* name = "vektamor/defaults.json") const { return m_dir.filePath(name); }

    // Missing parent folders are created first. A fatal ASSERT inside this void helper returns
    // only from the helper, not from the calling test.
    void writeFile(const QString& path, const QByteArray& bytes) {
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile out(path);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly | QIODevice::Truncate));
        out.write(bytes);
    }

    QTemporaryDir m_dir;
};

} // namespace

// The writer lives in its own scope and is destroyed before the reader opens the file. The reader
// therefore sees only what reached disk, while the memory store is held to the same expected
// values.
TEST_F(UserDefaultsTest, EveryTypeReadsBackFromMemoryAndFromAFreshFileInstance) {
    MemoryUserDefaults memory;
    {
        FileUserDefaults writer(file());
        for (const RoundTrip& row : roundTrips()) {
            ASSERT_TRUE(writer.setValue(row.name, row.stored)) << row.name;
            ASSERT_TRUE(memory.setValue(row.name, row.stored)) << row.name;
            // This reads back from the writer itself, before any reload, to check the type
            // normalisation held in memory.
            EXPECT_TRUE(sameValue(writer.value(row.name), row.readBack))
                << row.name << ": " << describe(writer.value(row.name));
        }
    }
    FileUserDefaults reader(file());
    for (const RoundTrip& row : roundTrips()) {
        EXPECT_TRUE(sameValue(reader.value(row.name), row.readBack))
            << row.name << ": " << describe(reader.value(row.name));
        EXPECT_TRUE(sameValue(memory.value(row.name), row.readBack))
            << row.name << ": " << describe(memory.value(row.name));
    }
}

TEST_F(UserDefaultsTest, UnsupportedValuesAreRefusedAndLeaveTheOldValue) {
    FileUserDefaults defaults(file());
    MemoryUserDefaults memory;
    // Both stores run the same rows through the base-class pointer. After each refusal the earlier
    // "old" text must still be there.
    for (UserDefaults* target : std::initializer_list<UserDefaults*>{&defaults, &memory}) {
        ASSERT_TRUE(target->setValue("key", QString("old")));
        for (const Refused& row : refusedValues()) {
            EXPECT_FALSE(target->setValue("key", row.value)) << row.name;
            EXPECT_EQ(target->value("key"), QVariant(QString("old"))) << row.name;
        }
    }
}

TEST_F(UserDefaultsTest, MissingKeyIsInvalidAndRemoveForgetsTheKeyInTheFile) {
    {
        FileUserDefaults defaults(file());
        EXPECT_FALSE(defaults.value("VektamorKillSwitch").isValid());
        EXPECT_FALSE(defaults.contains("VektamorKillSwitch"));
        ASSERT_TRUE(defaults.setValue("VektamorKillSwitch", true));
        ASSERT_TRUE(defaults.setValue("VektamorLanguage", QString("et")));
        EXPECT_TRUE(defaults.contains("VektamorKillSwitch"));
        defaults.remove("VektamorKillSwitch");
        // Removing a key that was never set must do nothing harmful.
        defaults.remove("never set");
        EXPECT_FALSE(defaults.contains("VektamorKillSwitch"));
    }
    // A fresh instance proves that remove rewrote the file: the removed key is gone and the other
    // key survived.
    FileUserDefaults reader(file());
    EXPECT_FALSE(reader.contains("VektamorKillSwitch"));
    EXPECT_EQ(reader.value("VektamorLanguage"), QVariant(QString("et")));
}

TEST_F(UserDefaultsTest, FileIsWrittenWholeWithPrivateModesAndNoTemporaryLeftBehind) {
    FileUserDefaults defaults(file());
    ASSERT_TRUE(defaults.setValue("a", 1));
    ASSERT_TRUE(defaults.setValue("b", QString("two")));

    struct stat info {};
    ASSERT_EQ(stat(file().toLocal8Bit().constData(), &info), 0);
    // The 0777 mask drops the file-type bits so only the permission bits are compared.
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    ASSERT_EQ(stat(m_dir.filePath("vektamor").toLocal8Bit().constData(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);
    // Hidden entries are included, so a dot-named temporary left beside the file would make this
    // list longer.
    EXPECT_EQ(QDir(m_dir.filePath("vektamor")).entryList(QDir::Files | QDir::Hidden),
              QStringList{"defaults.json"});

    QFile in(file());
    ASSERT_TRUE(in.open(QIODevice::ReadOnly));
    const QJsonObject object = QJsonDocument::fromJson(in.readAll()).object();
    EXPECT_EQ(object.value("a").toInt(), 1);
    EXPECT_EQ(object.value("b").toString(), "two");
}

TEST_F(UserDefaultsTest, FailedWriteIsReportedAndTheValueIsStillHeldForThisRun) {
    // A folder where the file should be: the temporary file cannot replace it.
    const QString folderInTheWay = m_dir.filePath("a/defaults.json");
    ASSERT_TRUE(QDir().mkpath(folderInTheWay));
    // A file where the folder should be: nothing can be created.
    writeFile(m_dir.filePath("plain"), "not a folder");
    const QString fileInTheWay = m_dir.filePath("plain/defaults.json");

    // In both cases setValue returns false, yet the value stays readable from this instance for
    // the rest of the run.
    for (const QString& path : {folderInTheWay, fileInTheWay}) {
        SCOPED_TRACE(path.toStdString());
        FileUserDefaults defaults(path);
        EXPECT_FALSE(defaults.setValue("k", 1));
        EXPECT_EQ(defaults.value("k").toInt(), 1);
    }
    // No temporary may be left in the folder whose subfolder blocked the rename.
    EXPECT_TRUE(QDir(m_dir.filePath("a")).entryList(QDir::Files | QDir::Hidden).isEmpty());
}

TEST_F(UserDefaultsTest, WriteThatRunsOutOfSpaceIsReportedAndKeepsTheOldFile) {
    FileUserDefaults defaults(file());
    ASSERT_TRUE(defaults.setValue("VektamorUserName", QString("someone")));
    QFile before(file());
    ASSERT_TRUE(before.open(QIODevice::ReadOnly));
    const QByteArray old = before.readAll();
    {
        // Past the limit, yet small enough that a buffered writer would fail only at its last flush.
        ScopedFileSizeLimit limit(1024);
        ASSERT_TRUE(limit.active());
        // With 4000 characters the JSON is well past the 1024-byte limit. write returns a
        // std::error_code, unlike setValue, which only gives a bool.
        EXPECT_EQ(defaults.write("VektamorDeviceId", QString(4000, QChar('x'))), std::errc::file_too_large);
    }
    QFile after(file());
    ASSERT_TRUE(after.open(QIODevice::ReadOnly));
    // The old file must survive byte for byte, so the failed write never touched it in place.
    EXPECT_EQ(after.readAll(), old);
    EXPECT_EQ(QDir(m_dir.filePath("vektamor")).entryList(QDir::Files | QDir::Hidden),
              QStringList{"defaults.json"});
    EXPECT_EQ(FileUserDefaults(file()).value("VektamorUserName"), QVariant(QString("someone")));
}

TEST_F(UserDefaultsTest, DamagedFileIsKeptAsideAndLoggedBeforeTheDefaultsStartEmpty) {
    struct Row {
        const char* name;
        QByteArray contents;
        qint64 size = -1; // when set, a sparse file of this size instead of the contents
    };
    // The rows are an empty file, truncated JSON, a top-level array, bytes that are not UTF-8, and
    // a file one byte over 16 MiB (16,777,217 bytes). The oversized file is made sparse with
    // resize, so the test never writes its contents.
    const std::vector<Row> rows = {
        {"empty", ""},
        {"not json", "{\"VektamorUserName\": \"someone\", \"VektamorKillSwitch\": tru"},
        {"array", "[1, 2, 3]"},
        {"binary", QByteArray("\x00\x01\xFF\xFE{", 5)},
        {"far too large", "{}", 16 * 1024 * 1024 + 1},
    };
    // The kept name is the original name plus ".damaged-" and a stamp of eight digits, a dash, and
    // six digits.
    const QRegularExpression keptName(QStringLiteral("^defaults\\.json\\.damaged-\\d{8}-\\d{6}$"));
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Each row gets its own folder, so kept copies from different rows never mix.
        const QString path = m_dir.filePath(QStringLiteral("%1/defaults.json").arg(row.name));
        writeFile(path, row.contents);
        if (row.size >= 0) {
            ASSERT_TRUE(QFile::resize(path, row.size));
        }
        platform::CaptureSystemLog log;
        std::optional<UserDefaults::LoadProblem> problem;
        {
            FileUserDefaults defaults(path);
            problem = defaults.loadProblem();
            EXPECT_FALSE(defaults.value("VektamorUserName").isValid());
            // After the reset, setValue must write a new file; the reload on the next line proves
            // it did.
            ASSERT_TRUE(defaults.setValue("VektamorKillSwitch", true));
        }
        EXPECT_EQ(FileUserDefaults(path).value("VektamorKillSwitch"), QVariant(true));

        const QFileInfoList kept =
            QDir(QFileInfo(path).absolutePath()).entryInfoList({"defaults.json.damaged-*"}, QDir::Files);
        ASSERT_EQ(kept.size(), 1);
        EXPECT_TRUE(keptName.match(kept[0].fileName()).hasMatch()) << kept[0].fileName().toStdString();
        // The sparse row is checked by size, since reading sixteen mebibytes back is not needed;
        // the other rows are compared byte for byte.
        if (row.size >= 0) {
            EXPECT_EQ(kept[0].size(), row.size);
        } else {
            QFile copy(kept[0].filePath());
            ASSERT_TRUE(copy.open(QIODevice::ReadOnly));
            EXPECT_EQ(copy.readAll(), row.contents);
        }
        // The error log entry must name the kept copy, so the copy can be found from the log.
        EXPECT_TRUE(log.contains(kept[0].fileName().toStdString(), platform::LogLevel::error));
        // For the user to be told where the copy is.
        ASSERT_TRUE(problem.has_value());
        EXPECT_EQ(problem->kind, UserDefaults::LoadProblem::Kind::reset);
        EXPECT_EQ(problem->filePath, path);
        EXPECT_EQ(problem->keptAside, kept[0].filePath());
        EXPECT_EQ(FileUserDefaults(path).loadProblem(), std::nullopt) << "told once: the next start reads it";
    }
}

TEST_F(UserDefaultsTest, FileThatCannotBeOpenedIsLeftAloneAndWritesFail) {
    struct Row {
        const char* name;
        // When true, the file exists but cannot be read; when false, a folder stands in the file's
        // place.
        bool unreadableFile; // else a folder stands in the file's place
    };
    const std::vector<Row> rows = {{"folder", false}, {"no read permission", true}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const QString folder = m_dir.filePath(QString::fromLatin1(row.name));
        const QString path = folder + "/defaults.json";
        if (row.unreadableFile) {
            writeFile(path, "{\"VektamorUserName\": \"someone\"}");
            // Keeping only WriteOwner makes the file unreadable even to its owner.
            ASSERT_TRUE(QFile::setPermissions(path, QFileDevice::WriteOwner));
        } else {
            ASSERT_TRUE(QDir().mkpath(path + "/inside"));
        }
        std::optional<ScopedFileSystemUser> asOwner;
        if (::geteuid() == 0) {
            // Root reads every file: act as an ordinary user whose file and folder these are.
            for (const QString& owned : {folder, path})
                ASSERT_EQ(::chown(QFile::encodeName(owned).constData(), kNobody, kNobody), 0);
            // Mode 0711 lets the other user pass through the temporary folder without listing it,
            // so it can reach the folder it now owns.
            ASSERT_EQ(::chmod(QFile::encodeName(m_dir.path()).constData(), 0711), 0);
            asOwner.emplace(kNobody, kNobody);
        }
        // If the file still opens, file permissions do not restrict this user, so the test is
        // skipped.
        if (row.unreadableFile && QFile(path).open(QIODevice::ReadOnly))
            GTEST_SKIP() << "file permissions do not hold for this user";
        // The inode is recorded so that replacing the file by rename, or moving it aside, would
        // show as a change.
        const ino_t inode = inodeOf(path);

        platform::CaptureSystemLog log;
        FileUserDefaults defaults(path);
        ASSERT_TRUE(defaults.loadProblem().has_value());
        EXPECT_EQ(defaults.loadProblem()->kind, UserDefaults::LoadProblem::Kind::unusable);
        EXPECT_EQ(defaults.loadProblem()->filePath, path);
        // Here EXPECT_TRUE means the returned error code is set: the write is refused, yet the
        // value is held in memory for this run.
        EXPECT_TRUE(defaults.write("VektamorKillSwitch", true));
        EXPECT_EQ(defaults.value("VektamorKillSwitch"), QVariant(true)); // held for this run
        EXPECT_TRUE(defaults.erase("VektamorKillSwitch"));
        defaults.remove("VektamorUserName");

        // The same inode and a folder holding only the original file show that nothing was
        // replaced, moved aside, or left as a temporary.
        EXPECT_EQ(inodeOf(path), inode);
        EXPECT_EQ(QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
                  QStringList{"defaults.json"});
        EXPECT_TRUE(log.contains("left alone"));
    }
}

TEST_F(UserDefaultsTest, MissingFileIsAFirstStartAndValuesThatDoNotDecodeAreNoDamage) {
    platform::CaptureSystemLog log;
    {
        FileUserDefaults defaults(file());
        EXPECT_FALSE(defaults.value("k").isValid());
        EXPECT_EQ(defaults.loadProblem(), std::nullopt);
    }
    // A missing file is an ordinary first start: no load problem is reported and nothing is
    // logged.
    EXPECT_TRUE(log.entries().empty());

    // One value's data wrapper cannot be decoded. Only that key reads as missing; the rest of the
    // file loads, and nothing is set aside or logged.
    writeFile(file(), "{\"k\": {\"$data\": \"!!not base64!!\"}, \"VektamorUserName\": \"someone\"}");
    {
        FileUserDefaults defaults(file());
        EXPECT_FALSE(defaults.value("k").isValid());
        ASSERT_TRUE(defaults.setValue("VektamorKillSwitch", true));
    }
    FileUserDefaults reader(file());
    EXPECT_EQ(reader.value("VektamorUserName"), QVariant(QString("someone")));
    EXPECT_EQ(reader.value("VektamorKillSwitch"), QVariant(true));
    EXPECT_EQ(QDir(m_dir.filePath("vektamor")).entryList(QDir::Files | QDir::Hidden),
              QStringList{"defaults.json"});
    EXPECT_TRUE(log.entries().empty());
}

TEST_F(UserDefaultsTest, StandardDefaultsCanBeReplacedAndRestored) {
    // Pointing XDG_CONFIG_HOME at the temporary folder makes the default standard store write to
    // file().
    ScopedEnv config("XDG_CONFIG_HOME", m_dir.path().toUtf8());
    auto memory = std::make_shared<MemoryUserDefaults>();
    UserDefaults::setStandard(memory);
    EXPECT_EQ(&UserDefaults::standard(), memory.get());
    ASSERT_TRUE(UserDefaults::standard().setValue("VektamorCloseNoteShown", true));
    // While a memory store is standard, nothing is written to disk.
    EXPECT_FALSE(QFile::exists(file()));

    // Passing nullptr puts back a file-backed standard store, which is a different object that
    // writes file() on its first setValue.
    UserDefaults::setStandard(nullptr);
    UserDefaults& standard = UserDefaults::standard();
    EXPECT_NE(&standard, memory.get());
    ASSERT_TRUE(standard.setValue("VektamorCloseNoteShown", false));
    EXPECT_TRUE(QFile::exists(file()));
    EXPECT_EQ(FileUserDefaults(file()).value("VektamorCloseNoteShown"), QVariant(false));

    // Leave a clean memory store for later tests in this process.
    UserDefaults::setStandard(std::make_shared<MemoryUserDefaults>());
}
