/*
 * Looks up localisation keys in the sorted string tables and fills format placeholders in a single
 * left-to-right scan. Arguments are appended as they are and never scanned again.
 */
#include "platform/Strings.h"

#include "platform/StringsTable.h"

#include <algorithm>

namespace platform {

namespace {

const LocalizedEntry* findIn(std::span<const LocalizedEntry> table, std::string_view key) {
    // Binary search over the table's byte-order sort; the match must be exact, not a prefix.
    const auto it = std::lower_bound(table.begin(), table.end(), key,
                                     [](const LocalizedEntry& e, std::string_view k) { return e.key < k; });
    if (it == table.end() || it->key != key)
        return nullptr;
    return &*it;
}

bool isAsciiDigit(QChar c) {
    return c >= u'0' && c <= u'9';
}

// More digits than this cannot name an argument and would only risk overflow.
constexpr int kMaxIndexDigits = 4;

} // namespace

QString localizedString(const QString& key) {
    const QByteArray utf8 = key.toUtf8();
    const std::string_view k(utf8.constData(), static_cast<std::size_t>(utf8.size()));
    // Tables are tried in a fixed order, so a key present in two tables is answered by the earlier
    // one.
    const LocalizedEntry* entry = findIn(generalStringsTable(), k);
    if (!entry)
        entry = findIn(tunnelStringsTable(), k);
    if (!entry)
        entry = findIn(managerStringsTable(), k);
    if (!entry)
        return key;
    return QString::fromUtf8(entry->text.data(), static_cast<qsizetype>(entry->text.size()));
}

QString formatLocalized(const QString& format, const QStringList& arguments) {
    QString out;
    out.reserve(format.size());
    const qsizetype n = format.size();
    qsizetype nextSequential = 0;
    qsizetype i = 0;
    while (i < n) {
        const QChar c = format.at(i);
        // A '%' at the very end of the format is kept as it is.
        if (c != u'%' || i + 1 >= n) {
            out += c;
            ++i;
            continue;
        }
        const QChar placeholder = format.at(i + 1);
        if (placeholder == u'%') {
            out += u'%';
            i += 2;
            continue;
        }
        if (placeholder == u'@' || placeholder == u'd') {
            if (nextSequential < arguments.size())
                out += arguments.at(nextSequential);
            else
                out += QStringView(format).mid(i, 2);
            // The counter advances even when the argument is missing, so later sequential
            // placeholders keep their positions.
            ++nextSequential;
            i += 2;
            continue;
        }
        // "%0$@" is not filled; numbered placeholders count from 1, and they leave the sequential
        // counter alone.
        if (isAsciiDigit(placeholder) && placeholder != u'0') {
            qsizetype j = i + 1;
            qsizetype index = 0;
            // At most four digits are read; for "%12345$@" the fifth digit is not '$', so the '%'
            // is copied and scanning resumes at the '1'.
            while (j < n && isAsciiDigit(format.at(j)) && j - (i + 1) < kMaxIndexDigits) {
                index = index * 10 + (format.at(j).unicode() - u'0');
                ++j;
            }
            if (j + 1 < n && format.at(j) == u'$' && (format.at(j + 1) == u'@' || format.at(j + 1) == u'd')) {
                const qsizetype end = j + 2;
                // index is at least 1 here. For "%2$@ %1$@" with {"a","b"} the result is "b a".
                if (index <= arguments.size())
                    out += arguments.at(index - 1);
                else
                    out += QStringView(format).mid(i, end - i);
                i = end;
                continue;
            }
        }
        // Not a placeholder we fill: keep the percent sign and read on from the next character.
        out += c;
        ++i;
    }
    return out;
}

QString localizedFormat(const QString& key, const QStringList& arguments) {
    return formatLocalized(localizedString(key), arguments);
}

} // namespace platform
