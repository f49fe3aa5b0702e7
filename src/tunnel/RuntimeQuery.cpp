/*
 * Turns the raw reply of a running tunnel's configuration query into a configuration, falling back
 * to the stored one. The reply is first checked as strict UTF-8, so the key list can be built from
 * text if needed. It is then parsed from its raw bytes over the stored configuration, and a parse
 * error logs only the reply's key names.
 */
#include "tunnel/RuntimeQuery.h"

#include "config/Log.h"
#include "config/core/TunnelConfiguration.h"
#include "platform/Utf8.h"

#include <QSet>
#include <QStringList>
#include <algorithm>

QString runtimeReplyKeys(const QString& text) {
    QSet<QString> seen;
    QStringList keys;
    for (const QString& line : text.split(u'\n', Qt::SkipEmptyParts)) {
        const qsizetype equals = line.indexOf(u'=');
        if (equals < 0)
            continue;
        const QString key = line.left(equals);
        if (!seen.contains(key)) {
            seen.insert(key);
            keys.append(key);
        }
    }
    // Example: lines "b=1", "a=2", "b=3" and "x" give "a, b". The line without '=' is skipped, a
    // repeated key counts once, and the order is QString's case-sensitive comparison.
    std::sort(keys.begin(), keys.end());
    return keys.join(QStringLiteral(", "));
}

std::shared_ptr<TunnelConfiguration>
runtimeConfigurationFromReply(const QByteArray& reply, const std::shared_ptr<TunnelConfiguration>& stored) {
    if (!stored)
        return stored;
    const std::optional<QString> text = platform::strictUtf8(reply);
    if (!text)
        return stored;
    auto result = TunnelConfiguration::parseRuntimeConfiguration(
        std::string_view(reply.constData(), reply.size()), stored.get());
    if (!result.ok()) {
        logEvent(LogLevel::error, QStringLiteral("Runtime config parse failed: ") +
                                      QString::fromStdString(result.error().logDescription()) +
                                      QStringLiteral(". Keys: [") + runtimeReplyKeys(*text) +
                                      QStringLiteral("]"));
        return stored;
    }
    return std::make_shared<TunnelConfiguration>(std::move(result).value());
}
