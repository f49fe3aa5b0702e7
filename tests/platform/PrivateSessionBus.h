#pragma once

#include "common/EventLoopWait.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <optional>
#include <sys/stat.h>

namespace testsupport {

struct PrivateSessionOutcome {
    bool finished = false;
    QProcess::ExitStatus exitStatus = QProcess::NormalExit;
    int exitCode = 0;
    QString output;
};

// Runs this test program again, with `--gtest_filter=<filter>`, on a private session bus
// (dbus-run-session) in the scratch home `home`: HOME and the XDG folders lie inside it, and
// XDG_DATA_DIRS names an empty folder so that no desktop service starts on demand. `marker` is set
// inside the session, and `environment` adds or overrides variables. `launcher`, when given, runs
// first inside the session with the program and its arguments after it. Nothing when
// dbus-run-session is not installed. Never touches the user's own session.
inline std::optional<PrivateSessionOutcome> runInPrivateSession(const QTemporaryDir& home, const char* marker,
                                                                const QString& filter,
                                                                const QProcessEnvironment& environment = {},
                                                                const QStringList& launcher = {}) {
    const QString dbusRunSession = QStandardPaths::findExecutable(QStringLiteral("dbus-run-session"));
    if (dbusRunSession.isEmpty())
        return std::nullopt;
    for (const char* sub : {"data", "data-dirs", "config", "run"}) {
        QDir(home.path()).mkpath(QLatin1String(sub));
        ::chmod(QFile::encodeName(home.path() + "/" + sub).constData(), 0700);
    }
    QProcessEnvironment inside = QProcessEnvironment::systemEnvironment();
    inside.remove(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"));
    inside.insert(QStringLiteral("HOME"), home.path());
    inside.insert(QStringLiteral("XDG_DATA_HOME"), home.path() + "/data");
    inside.insert(QStringLiteral("XDG_DATA_DIRS"), home.path() + "/data-dirs");
    inside.insert(QStringLiteral("XDG_CONFIG_HOME"), home.path() + "/config");
    inside.insert(QStringLiteral("XDG_RUNTIME_DIR"), home.path() + "/run");
    inside.insert(QString::fromLatin1(marker), QStringLiteral("1"));
    inside.insert(environment);

    QProcess child;
    child.setProcessEnvironment(inside);
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start(dbusRunSession, QStringList{QStringLiteral("--")} + launcher +
                                    QStringList{QCoreApplication::applicationFilePath(),
                                                QStringLiteral("--gtest_filter=") + filter});
    PrivateSessionOutcome outcome;
    if (!child.waitForStarted(kFailsafeMs))
        return outcome;
    if (!child.waitForFinished(3 * kFailsafeMs)) {
        child.kill();
        child.waitForFinished(5000);
        return outcome;
    }
    outcome.finished = true;
    outcome.exitStatus = child.exitStatus();
    outcome.exitCode = child.exitCode();
    outcome.output = QString::fromUtf8(child.readAll());
    return outcome;
}

// The body of a test that runs the tests matching `filter` again on a private session bus (see
// runInPrivateSession) and expects `passed` of them to pass there. `homeTemplate` names the
// scratch home (a QTemporaryDir template). Skips inside the session itself, when
// dbus-run-session is missing, and when the session could not start a bus.
inline void expectPassedInPrivateSession(const QString& homeTemplate, const char* marker,
                                         const QString& filter, int passed) {
    if (qEnvironmentVariableIsSet(marker))
        GTEST_SKIP() << "already inside the private session";
    QTemporaryDir home(homeTemplate);
    ASSERT_TRUE(home.isValid());
    const auto outcome = runInPrivateSession(home, marker, filter);
    if (!outcome)
        GTEST_SKIP() << "dbus-run-session is not installed; no session bus to test against";
    ASSERT_TRUE(outcome->finished) << "the private session did not finish";
    const QString& output = outcome->output;
    if (output.contains(QStringLiteral("[  SKIPPED ]")) && !output.contains(QStringLiteral("[  FAILED  ]")))
        GTEST_SKIP() << "no session bus started:\n" << output.toStdString();
    if (outcome->exitCode != 0 && !output.contains(QStringLiteral("[==========]")))
        GTEST_SKIP() << "dbus-run-session could not start a bus:\n" << output.toStdString();
    EXPECT_EQ(outcome->exitStatus, QProcess::NormalExit);
    EXPECT_EQ(outcome->exitCode, 0) << output.toStdString();
    EXPECT_TRUE(output.contains(QStringLiteral("[  PASSED  ] %1 tests").arg(passed))) << output.toStdString();
}

} // namespace testsupport
