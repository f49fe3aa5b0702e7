#pragma once

// The cases of a program folder ("<base>/vektamor/<leaf>") that the user replaced with a symbolic
// link, for each piece of code that sets up such a folder: a folder the program did not make is
// never changed and nothing is made through it; a linked folder is used only when it is the
// user's own and closed to others.

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QString>
#include <QTemporaryDir>
#include <functional>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace linkedfolder {

constexpr uid_t kOtherUser = 65534; // nobody

struct Row {
    const char* name;
    // Lays out the case under `root` for the program folder `<base>/vektamor/<leaf>`; gives the
    // folder whose mode must come out as `mode` afterwards.
    std::function<QString(const QString& root, const QString& base, const QString& leaf)> arrange;
    bool used;   // the program uses its folder
    mode_t mode; // of the folder given by `arrange` afterwards; 0: it must not exist
    uid_t owner; // of that folder; kOtherUser needs root
};

inline void makeFolder(const QString& path, mode_t mode, uid_t owner = ::geteuid()) {
    ASSERT_TRUE(QDir().mkpath(path));
    ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), mode), 0);
    if (owner != ::geteuid()) {
        ASSERT_EQ(::chown(QFile::encodeName(path).constData(), owner, owner), 0);
    }
}

inline void link(const QString& target, const QString& at) {
    ASSERT_TRUE(QDir().mkpath(QFileInfo(at).path()));
    ASSERT_TRUE(QFile::link(target, at)) << at.toStdString();
}

// A folder of the user's own linked in place of the program's folder, or of its parent.
inline QString linkedLeaf(const QString& root, const QString& base, const QString& leaf, mode_t mode,
                          uid_t owner) {
    makeFolder(root + "/Documents", mode, owner);
    link(root + "/Documents", base + "/vektamor/" + leaf);
    return root + "/Documents";
}

inline std::vector<Row> rows() {
    const uid_t me = ::geteuid();
    return {
        {"link to a folder of the user open to others",
         [](const QString& root, const QString& base, const QString& leaf) {
             return linkedLeaf(root, base, leaf, 0755, ::geteuid());
         },
         false, 0755, me},
        {"link to a private folder of the user",
         [](const QString& root, const QString& base, const QString& leaf) {
             return linkedLeaf(root, base, leaf, 0700, ::geteuid());
         },
         true, 0700, me},
        {"link to a private folder of another user",
         [](const QString& root, const QString& base, const QString& leaf) {
             return linkedLeaf(root, base, leaf, 0700, kOtherUser);
         },
         false, 0700, kOtherUser},
        {"dangling link",
         [](const QString& root, const QString& base, const QString& leaf) {
             link(root + "/Documents", base + "/vektamor/" + leaf);
             return root + "/Documents";
         },
         false, 0, me},
        {"parent linked to a folder of the user open to others",
         [](const QString& root, const QString& base, const QString&) {
             makeFolder(root + "/Documents", 0755);
             link(root + "/Documents", base + "/vektamor");
             return root + "/Documents";
         },
         false, 0755, me},
        // Even a private one: the program's folder is not made inside a folder it did not make.
        {"parent linked to a private folder of the user",
         [](const QString& root, const QString& base, const QString&) {
             makeFolder(root + "/Documents", 0700);
             link(root + "/Documents", base + "/vektamor");
             return root + "/Documents";
         },
         false, 0700, me},
        // The program's own folder is set to 0700.
        {"real folder open to others",
         [](const QString&, const QString& base, const QString& leaf) {
             makeFolder(base + "/vektamor/" + leaf, 0755);
             return base + "/vektamor/" + leaf;
         },
         true, 0700, me},
    };
}

// Runs `use` (true when the program took its folder) on each case in a fresh scratch folder.
inline void check(const QString& leaf,
                  const std::function<bool(const QString& root, const QString& base)>& use) {
    for (const Row& row : rows()) {
        SCOPED_TRACE(row.name);
        if (row.owner == kOtherUser && ::geteuid() != 0)
            continue; // handing a folder to another user needs root
        QTemporaryDir scratch;
        ASSERT_TRUE(scratch.isValid());
        const QString root = scratch.path();
        const QString base = root + "/home";
        const QString watched = row.arrange(root, base, leaf);
        if (::testing::Test::HasFatalFailure())
            return;
        EXPECT_EQ(use(root, base), row.used);
        struct stat info {};
        const bool exists = ::lstat(QFile::encodeName(watched).constData(), &info) == 0;
        if (row.mode == 0) {
            EXPECT_FALSE(exists) << "made through the link";
            continue;
        }
        ASSERT_TRUE(exists);
        EXPECT_EQ(info.st_mode & 07777, row.mode) << std::oct << "mode 0" << (info.st_mode & 07777);
        EXPECT_EQ(info.st_uid, row.owner);
        if (!row.used) {
            EXPECT_TRUE(
                QDir(watched).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden).isEmpty())
                << "made inside a folder that is not used";
        }
    }
}

} // namespace linkedfolder
