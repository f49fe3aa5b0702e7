#pragma once

// What a run that starts desktop programs of its own needs: a user's folders in a scratch folder, a
// session bus of its own and helper programs that live as long as their owner. Without a bus of its own, the
// first program that asks for a session bus on an X display has dbus-launch start one, with whatever that
// activates, and it outlives the run. This bus listens in a scratch folder and starts no service on demand:
// what a run needs on it, it starts itself.
#include <QByteArray>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <algorithm>
#include <fstream>
#include <optional>
#include <string>

namespace privatesession {

// The environment of a user whose home and XDG folders lie in `scratch` (made here, each of mode
// 0700), without the caller's session bus, display server session or session manager.
inline QProcessEnvironment scratchUserEnvironment(const QString& scratch) {
    const QDir root(scratch);
    for (const char* folder : {"home", "config", "data", "state", "cache", "run"}) {
        root.mkpath(QLatin1String(folder));
        QFile::setPermissions(root.filePath(QLatin1String(folder)),
                              QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    }
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    for (const char* name : {"DBUS_SESSION_BUS_ADDRESS", "WAYLAND_DISPLAY", "SESSION_MANAGER"})
        environment.remove(QLatin1String(name));
    environment.insert(QStringLiteral("HOME"), root.filePath(QStringLiteral("home")));
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), root.filePath(QStringLiteral("config")));
    environment.insert(QStringLiteral("XDG_DATA_HOME"), root.filePath(QStringLiteral("data")));
    environment.insert(QStringLiteral("XDG_STATE_HOME"), root.filePath(QStringLiteral("state")));
    environment.insert(QStringLiteral("XDG_CACHE_HOME"), root.filePath(QStringLiteral("cache")));
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), root.filePath(QStringLiteral("run")));
    environment.insert(QStringLiteral("LANG"), QStringLiteral("C.UTF-8"));
    return environment;
}

// Writes the bus's configuration into `folder` and returns its path, or nothing when it cannot.
inline std::string writeConfig(const std::string& folder) {
    const std::string path = folder + "/session.conf";
    std::ofstream out(path, std::ios::trunc);
    out << "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
           " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
           "<busconfig>\n"
           "  <type>session</type>\n"
           "  <listen>unix:dir="
        << folder
        << "</listen>\n"
           "  <auth>EXTERNAL</auth>\n"
           "  <policy context=\"default\">\n"
           "    <allow send_destination=\"*\" eavesdrop=\"true\"/>\n"
           "    <allow eavesdrop=\"true\"/>\n"
           "    <allow own=\"*\"/>\n"
           "  </policy>\n"
           "</busconfig>\n";
    out.close();
    return out ? path : std::string();
}

// A helper program (a display, a bus, a keyring, a window manager) that lives as long as its owner,
// which ends it with SIGTERM, then SIGKILL when it does not go.
class HelperProcess {
public:
    HelperProcess() = default;
    HelperProcess(const HelperProcess&) = delete;
    HelperProcess& operator=(const HelperProcess&) = delete;
    ~HelperProcess() {
        if (process.state() == QProcess::NotRunning)
            return;
        process.terminate();
        if (!process.waitForFinished(10000)) {
            process.kill();
            process.waitForFinished(10000);
        }
    }
    // Its standard error goes to `errorLog` (appended) when one is named, else nowhere; standard
    // output is kept for firstLine().
    bool start(const QString& program, const QStringList& arguments, int timeoutMs,
               const std::optional<QProcessEnvironment>& environment = std::nullopt) {
        if (environment)
            process.setProcessEnvironment(*environment);
        if (errorLog.isEmpty())
            process.setStandardErrorFile(QProcess::nullDevice());
        else
            process.setStandardErrorFile(errorLog, QIODevice::Append);
        process.start(program, arguments);
        return process.waitForStarted(timeoutMs);
    }
    // The first line it prints on standard output, or nothing once it has ended or `timeoutMs` passed.
    std::optional<QString> firstLine(int timeoutMs) {
        QElapsedTimer timer;
        timer.start();
        while (!process.canReadLine() && timer.elapsed() < timeoutMs &&
               process.waitForReadyRead(static_cast<int>(std::max<qint64>(1, timeoutMs - timer.elapsed())))) {
        }
        if (!process.canReadLine())
            return std::nullopt;
        return QString::fromLocal8Bit(process.readLine()).trimmed();
    }
    QProcess process;
    QString errorLog;
};

} // namespace privatesession
