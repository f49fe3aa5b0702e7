#pragma once

#include <QDateTime>
#include <QString>
#include <QtGlobal>

#include <optional>

// The running system's version as "major.minor.patch", the patch always written.
QString macOSVersionString();

// A connected time: "mm:ss" under an hour, "h:mm:ss" from an hour on. A negative duration (a clock
// that stepped back) shows "00:00".
QString durationText(qint64 seconds);

// A date the account panel sent (an internet date-time, with or without fractional seconds) as a
// medium-style date without time, in the interface language, in the local time zone. Nothing for
// absent text or text that is no such date-time.
std::optional<QString> panelDateText(const std::optional<QString>& text);

// Byte counts in 1024-based units. "—" for absent, non-finite or out-of-range values.
QString byteCountText(std::optional<double> bytes);

// The pure parts of the formatters above, for callers that already know the language.
std::optional<QDateTime> parsePanelDate(const QString& text);
QString mediumDateText(const QDateTime& dateTime, bool estonian);
QString byteCountText(qint64 bytes, bool estonian);
