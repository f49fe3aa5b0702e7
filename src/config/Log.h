/*
 * Converts the message to UTF-8 for the byte-oriented logger; the view passed on stays valid only
 * until that call returns.
 */
#pragma once

#include "config/core/Logger.h"

#include <QString>

// Qt-side convenience over logEvent.
inline void logEvent(LogLevel level, const QString& message) {
    const QByteArray utf8 = message.toUtf8();
    logEvent(level, std::string_view(utf8.constData(), static_cast<std::size_t>(utf8.size())));
}
