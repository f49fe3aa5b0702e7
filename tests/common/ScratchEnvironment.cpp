/*
 * Sets up the scratch environment. If the marker variable is already set, a parent test program
 * built it and this one keeps it. Otherwise it makes a temporary folder and six subfolders with
 * mode 0700, and points HOME, the XDG folders and the runtime folder at them. It then removes the
 * session bus and display variables, and sets the marker last so that child programs inherit the
 * same folders.
 */
#include "common/ScratchEnvironment.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QtGlobal>
#include <cstdio>
#include <cstdlib>
#include <sys/stat.h>

namespace testsupport {

namespace {

// Set to the scratch folder for this program and every program it starts.
constexpr char kScratchVariable[] = "VK_TEST_SCRATCH_HOME";

} // namespace

ScratchEnvironment::ScratchEnvironment() {
    // Started by a test program that set up this environment: keep it.
    if (qEnvironmentVariableIsSet(kScratchVariable))
        return;
    // QTemporaryDir replaces the XXXXXX with random characters and removes the folder when
    // m_folder is destroyed, at the end of main.
    m_folder.emplace(QDir::tempPath() + QStringLiteral("/vektamor-test-XXXXXX"));
    if (!m_folder->isValid()) {
        std::fprintf(stderr, "cannot make a scratch home for the tests: %s\n",
                     qPrintable(m_folder->errorString()));
        std::exit(1);
    }
    const QString home = m_folder->path();
    struct Folder {
        const char* variable;
        const char* name;
    };
    for (const Folder& folder : {Folder{"HOME", "home"}, Folder{"XDG_CONFIG_HOME", "config"},
                                 Folder{"XDG_DATA_HOME", "data"}, Folder{"XDG_STATE_HOME", "state"},
                                 Folder{"XDG_CACHE_HOME", "cache"}, Folder{"XDG_RUNTIME_DIR", "run"}}) {
        const QString path = home + QLatin1Char('/') + QLatin1String(folder.name);
        const QByteArray encoded = QFile::encodeName(path);
        // Any failure exits with status 1. Going on would leave this variable still pointing at
        // the user's own folder, because qputenv has not yet run for it.
        if (!QDir().mkpath(path) || ::chmod(encoded.constData(), 0700) != 0) {
            std::fprintf(stderr, "cannot make the scratch folder %s\n", encoded.constData());
            std::exit(1);
        }
        qputenv(folder.variable, encoded);
    }
    for (const char* variable : {"DBUS_SESSION_BUS_ADDRESS", "DISPLAY", "WAYLAND_DISPLAY"})
        qunsetenv(variable);
    qputenv(kScratchVariable, QFile::encodeName(home));
}

} // namespace testsupport
