#pragma once

#include <QByteArray>
#include <QString>
#include <memory>

class TunnelConfiguration;

// The reply to the runtime-configuration query read over the stored configuration. The stored
// one when the reply is not UTF-8 or does not parse; a parse failure is logged with the reply's
// key names only, never its values.
std::shared_ptr<TunnelConfiguration>
runtimeConfigurationFromReply(const QByteArray& reply, const std::shared_ptr<TunnelConfiguration>& stored);

// The distinct keys of a key=value reply, sorted and joined with ", ".
QString runtimeReplyKeys(const QString& text);
