/*
 * Turns scenario text into a StandinScenario and finds that text at run time. parse accepts one
 * mode word followed by delay= and peer= settings, and rejects anything else. current reads the
 * text from the environment or from the application-group file. It falls back to the default
 * scenario when the text is absent or rejected.
 */
#include "StandinScenario.h"

#include "config/core/Endpoint.h"
#include "platform/core/AppGroup.h"

#include <QFile>
#include <QRegularExpression>

std::optional<StandinScenario> StandinScenario::parse(const QString& text) {
    // Blanks and ';' both separate, and a run of them counts once, so "fail ; delay=5" gives two
    // parts.
    static const QRegularExpression separators(QStringLiteral("[\\s;]+"));
    static const QRegularExpression failureName(QStringLiteral("^[A-Za-z0-9]{1,64}$"));
    const QStringList parts = text.split(separators, Qt::SkipEmptyParts);
    StandinScenario scenario;
    // Blank text is not an error: it gives the defaults, normal with a 100 ms delay.
    if (parts.isEmpty())
        return scenario;
    const QString& mode = parts.front();
    if (mode == QLatin1String("normal")) {
        scenario.mode = Mode::normal;
    } else if (mode == QLatin1String("never-handshake")) {
        scenario.mode = Mode::neverHandshake;
    } else if (mode == QLatin1String("crash")) {
        scenario.mode = Mode::crash;
    } else if (mode == QLatin1String("hang")) {
        scenario.mode = Mode::hang;
    } else if (mode == QLatin1String("fail") || mode.startsWith(QLatin1String("fail:"))) {
        scenario.mode = Mode::fail;
        // "fail" and "fail:" (five characters) keep the default failure. Only text after the colon
        // replaces it, and that text must be 1 to 64 letters or digits.
        if (mode.size() > 5) {
            const QString name = mode.mid(5);
            // Only a single word goes into the failure file.
            if (!failureName.match(name).hasMatch())
                return std::nullopt;
            scenario.failure = name;
        }
    } else {
        return std::nullopt;
    }
    for (qsizetype i = 1; i < parts.size(); ++i) {
        const QString& part = parts[i];
        if (part.startsWith(QLatin1String("peer="))) {
            // "first" is stored as written. Any other value must parse as an endpoint with a
            // non-zero port, or the whole text is rejected.
            const QString peer = part.mid(5);
            if (peer == QLatin1String(firstPeer)) {
                scenario.peer = peer;
                continue;
            }
            // Kept in the form the tunnel's own dump writes, for comparing.
            const std::optional<Endpoint> endpoint = Endpoint::parse(peer.toStdString());
            if (!endpoint || endpoint->port == 0)
                return std::nullopt;
            scenario.peer = QString::fromStdString(endpoint->stringRepresentation());
            continue;
        }
        if (!part.startsWith(QLatin1String("delay=")))
            return std::nullopt;
        bool ok = false;
        const int delay = part.mid(6).toInt(&ok);
        if (!ok || delay < 0 || delay > 600000)
            return std::nullopt;
        // A repeated setting overrides the earlier one. Delays run from 0 to 600000 ms.
        scenario.delayMs = delay;
    }
    return scenario;
}

StandinScenario StandinScenario::current() {
    QString text = qEnvironmentVariable("VEKTAMOR_STANDIN_SCENARIO");
    // An empty variable counts as unset. At most 4096 bytes of the file are read.
    if (text.isEmpty()) {
        if (auto folder = platform::appGroupFolder()) {
            QFile file(QString::fromStdString((*folder / "standin-scenario.txt").string()));
            if (file.open(QIODevice::ReadOnly))
                text = QString::fromUtf8(file.read(4096));
        }
    }
    return parse(text).value_or(StandinScenario{});
}
