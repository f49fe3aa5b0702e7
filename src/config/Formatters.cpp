/*
 * Turns raw values into display text: durations, account-panel dates and byte counts, using
 * Estonian or US English number and date rules chosen by the interface language. The date path
 * parses the text into a fixed-offset date-time, then formats its local date. The byte path scales
 * by 1024 and rounds to a per-unit number of decimals before trimming zeros.
 */
#include "config/Formatters.h"

#include "config/Translate.h"
#include "platform/OsInfo.h"

#include <QLocale>
#include <QRegularExpression>
#include <QTimeZone>

#include <array>
#include <cmath>

namespace {

// Pads to at least two digits: 5 gives "05", while 123 stays "123".
QString twoDigits(qint64 value) {
    return QStringLiteral("%1").arg(value, 2, 10, QLatin1Char('0'));
}

QLocale interfaceLocale(bool estonian) {
    return estonian ? QLocale(QLocale::Estonian, QLocale::Estonia)
                    : QLocale(QLocale::English, QLocale::UnitedStates);
}

// Drops the zeros a fixed-point text ends in, and the decimal point when nothing follows it.
QString withoutTrailingZeros(QString text, const QLocale& locale) {
    const QString point = locale.decimalPoint();
    // Without this guard an integer text such as "100" would lose its zeros and read "1".
    if (!text.contains(point))
        return text;
    while (text.endsWith(locale.zeroDigit()))
        text.chop(locale.zeroDigit().size());
    if (text.endsWith(point))
        text.chop(point.size());
    return text;
}

} // namespace

QString macOSVersionString() {
    const platform::OsInfo info = platform::operatingSystemInfo();
    return QStringLiteral("%1.%2.%3").arg(info.majorVersion).arg(info.minorVersion).arg(info.patchVersion);
}

QString durationText(qint64 seconds) {
    if (seconds < 0)
        return QStringLiteral("00:00");
    const qint64 minutes = (seconds / 60) % 60;
    const qint64 secondsPart = seconds % 60;
    // Example: 125 seconds gives minutes 2 and seconds 5, so "02:05"; 3725 seconds gives
    // "1:02:05", with the hours left unpadded.
    if (seconds < 3600)
        return twoDigits(minutes) + u':' + twoDigits(secondsPart);
    return QString::number(seconds / 3600) + u':' + twoDigits(minutes) + u':' + twoDigits(secondsPart);
}

std::optional<QDateTime> parsePanelDate(const QString& text) {
    // RFC 3339 internet date-time: the fraction, when present, has at least one digit.
    static const QRegularExpression pattern(QStringLiteral(
        R"(\A(\d{4})-(\d{2})-(\d{2})[Tt](\d{2}):(\d{2}):(\d{2})(?:\.(\d+))?(?:([Zz])|([+-])(\d{2}):(\d{2}))\z)"));
    const QRegularExpressionMatch m = pattern.match(text);
    if (!m.hasMatch())
        return std::nullopt;
    const auto number = [&m](int group) { return m.capturedView(group).toInt(); };
    const QDate date(number(1), number(2), number(3));
    int milliseconds = 0;
    if (m.hasCaptured(7))
        milliseconds = m.captured(7).left(3).leftJustified(3, u'0').toInt();
    const QTime time(number(4), number(5), number(6), milliseconds);
    // Out-of-range fields such as month 13 or second 60 make an invalid date or time, and the
    // parse ends with nothing.
    if (!date.isValid() || !time.isValid())
        return std::nullopt;
    int offsetSeconds = 0;
    // Group 8 holds "Z" or "z" for a zero offset; otherwise groups 9 to 11 hold the sign, hours
    // and minutes.
    if (!m.hasCaptured(8)) {
        const int hours = number(10);
        const int minutes = number(11);
        if (hours > 23 || minutes > 59)
            return std::nullopt;
        offsetSeconds = (hours * 3600 + minutes * 60) * (m.capturedView(9) == u"-" ? -1 : 1);
    }
    const QDateTime result(date, time, QTimeZone(offsetSeconds));
    if (!result.isValid())
        return std::nullopt;
    return result;
}

QString mediumDateText(const QDateTime& dateTime, bool estonian) {
    // Because the date is taken after conversion to local time, it can differ from the calendar
    // date written in the text when the offsets differ.
    const QDate local = dateTime.toLocalTime().date();
    return interfaceLocale(estonian).toString(local, estonian ? QStringLiteral("d. MMM yyyy")
                                                              : QStringLiteral("MMM d, yyyy"));
}

std::optional<QString> panelDateText(const std::optional<QString>& text) {
    if (!text)
        return std::nullopt;
    const std::optional<QDateTime> dateTime = parsePanelDate(*text);
    if (!dateTime)
        return std::nullopt;
    return mediumDateText(*dateTime, isEstonian());
}

QString byteCountText(qint64 bytes, bool estonian) {
    const QLocale locale = interfaceLocale(estonian);
    const bool negative = bytes < 0;
    // The magnitude of the smallest count does not fit a signed count, so work unsigned.
    const quint64 magnitude = negative ? quint64(0) - quint64(bytes) : quint64(bytes);
    const QString sign = negative ? locale.negativeSign() : QString();

    if (magnitude < 1024) {
        const QString count = locale.toString(qulonglong(magnitude));
        if (estonian)
            return sign + count + (magnitude == 1 ? QStringLiteral(" bait") : QStringLiteral(" baiti"));
        return sign + count + (magnitude == 1 ? QStringLiteral(" byte") : QStringLiteral(" bytes"));
    }

    static constexpr std::array<const char*, 6> units{"KB", "MB", "GB", "TB", "PB", "EB"};
    static constexpr std::array<int, 6> decimals{0, 1, 2, 2, 2, 2};
    std::size_t unit = 0;
    double value = double(magnitude) / 1024.0;
    // Stops at EB, so the largest magnitude, 2^63 bytes, reads "8 EB".
    while (value >= 1024.0 && unit + 1 < units.size()) {
        value /= 1024.0;
        ++unit;
    }
    double scale = std::pow(10.0, decimals[unit]);
    double rounded = std::round(value * scale) / scale;
    // 1023.96 MB would read "1024 MB": show it in the next unit instead.
    if (rounded >= 1024.0 && unit + 1 < units.size()) {
        value /= 1024.0;
        ++unit;
        scale = std::pow(10.0, decimals[unit]);
        rounded = std::round(value * scale) / scale;
    }
    // KB always shows a whole number: 1536 bytes is 1.5 KB and rounds to "2 KB". Higher units drop
    // the trailing zeros of their fixed decimals.
    const QString number = withoutTrailingZeros(locale.toString(rounded, 'f', decimals[unit]), locale);
    return sign + number + u' ' + QLatin1String(units[unit]);
}

QString byteCountText(std::optional<double> bytes) {
    static const QString dash = QStringLiteral("\u2014");
    if (!bytes || !std::isfinite(*bytes))
        return dash;
    // The fraction is dropped before the range check, so 1023.9 counts as 1023 bytes.
    const double whole = std::trunc(*bytes);
    // Only counts that fit a signed 64-bit integer: [-2^63, 2^63).
    constexpr double limit = 9223372036854775808.0;
    // The limit is 2^63, which is exact as a double. Converting an out-of-range double to an
    // integer is undefined, so such values get the dash before the cast.
    if (whole >= limit || whole < -limit)
        return dash;
    return byteCountText(static_cast<qint64>(whole), isEstonian());
}
