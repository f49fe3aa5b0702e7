// The stand-in packet-tunnel extension: serves one tunnel's session socket. Started by the VPN
// layer when a session starts; quits a while after its tunnel has stopped.
#include "StandinScenario.h"
#include "StandinServer.h"
#include "StandinTunnel.h"

#include "config/core/Logger.h"
#include "platform/core/AppGroup.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QLockFile>
#include <QTimer>

namespace {

int envMilliseconds(const char* name, int fallback) {
    bool ok = false;
    const int value = qEnvironmentVariableIntValue(name, &ok);
    return ok && value >= 0 ? value : fallback;
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    app.setApplicationName(QStringLiteral("vektamor-tunnel-standin"));

    QCommandLineParser parser;
    parser.addHelpOption();
    const QCommandLineOption socketOption(QStringLiteral("socket"), QStringLiteral("Session socket path."),
                                          QStringLiteral("path"));
    parser.addOption(socketOption);
    parser.process(app);
    const QString socketPath = parser.value(socketOption);
    if (socketPath.isEmpty())
        parser.showHelp(2);

    // One extension per socket: a second launch leaves the socket to the first.
    QLockFile lock(socketPath + QStringLiteral(".lock"));
    lock.setStaleLockTime(0);
    if (!lock.tryLock(0))
        return 0;

    // The extension's lines share the application's ring log under their own tag.
    if (auto folder = platform::appGroupFolder())
        Logger::setUpGlobal("NET", (*folder / "tunnel-log.bin").string());

    StandinTunnel tunnel(StandinScenario::current(), socketPath + QStringLiteral(".first-peer"));
    StandinServer server(tunnel, envMilliseconds("VEKTAMOR_STANDIN_IDLE_EXIT_MS", 3000));
    QObject::connect(&server, &StandinServer::idle, &app, &QCoreApplication::quit);
    if (!server.listen(socketPath))
        return 1;
    // A safety net for tests of a hanging extension.
    if (const int lifetime = envMilliseconds("VEKTAMOR_STANDIN_MAX_LIFETIME_MS", 0); lifetime > 0)
        QTimer::singleShot(lifetime, &app, &QCoreApplication::quit);
    return app.exec();
}
