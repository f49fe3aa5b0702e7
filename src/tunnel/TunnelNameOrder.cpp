/*
 * Orders tunnel names for display. Both names are first folded by dropping combining marks after
 * compatibility decomposition and then case folding. They are then walked side by side: each pair
 * of ASCII digit runs is compared as numbers, and every other character is compared by its UTF-16
 * code unit. Leading zeros are ignored, so "a007" and "a7" compare equal. When one folded name is
 * a prefix of the other, the shorter one sorts first.
 */
#include "tunnel/TunnelNameOrder.h"

namespace {

// Compatibility decomposition folds width variants; dropping the combining marks folds accents.
QString foldName(const QString& name) {
    // Decomposition splits an accented letter into its base letter plus marks, e.g. "é" into "e"
    // and U+0301, so the loop below keeps only "e".
    const QString decomposed = name.normalized(QString::NormalizationForm_KD);
    QString folded;
    folded.reserve(decomposed.size());
    for (const QChar c : decomposed) {
        const QChar::Category category = c.category();
        if (category == QChar::Mark_NonSpacing || category == QChar::Mark_SpacingCombining ||
            category == QChar::Mark_Enclosing)
            continue;
        folded.append(c);
    }
    return folded.toCaseFolded();
}

// Only ASCII digits start a numeric run; any other digit character is compared as an ordinary
// character.
bool isDigit(QChar c) {
    return c >= u'0' && c <= u'9';
}

} // namespace

int compareTunnelNames(const QString& left, const QString& right) {
    const QString a = foldName(left);
    const QString b = foldName(right);
    qsizetype i = 0;
    qsizetype j = 0;
    while (i < a.size() && j < b.size()) {
        if (isDigit(a[i]) && isDigit(b[j])) {
            qsizetype endA = i;
            while (endA < a.size() && isDigit(a[endA]))
                ++endA;
            qsizetype endB = j;
            while (endB < b.size() && isDigit(b[endB]))
                ++endB;
            qsizetype startA = i;
            // Zeros are skipped but the last digit is kept, so "000" keeps length 1 and compares
            // as "0".
            while (startA + 1 < endA && a[startA] == u'0')
                ++startA;
            qsizetype startB = j;
            while (startB + 1 < endB && b[startB] == u'0')
                ++startB;
            const qsizetype lengthA = endA - startA;
            const qsizetype lengthB = endB - startB;
            // With leading zeros gone, a longer run is a larger number: "10" beats "9" by length,
            // and no conversion to an integer takes place.
            if (lengthA != lengthB)
                return lengthA < lengthB ? -1 : 1;
            // Equal-length digit strings compare lexicographically in numeric order, e.g. "12" <
            // "19".
            const int digits =
                QStringView(a).mid(startA, lengthA).compare(QStringView(b).mid(startB, lengthB));
            if (digits != 0)
                return digits < 0 ? -1 : 1;
            i = endA;
            j = endB;
            continue;
        }
        if (a[i] != b[j])
            return a[i].unicode() < b[j].unicode() ? -1 : 1;
        ++i;
        ++j;
    }
    // The names matched up to here, so the one with characters left sorts after the other.
    if (i < a.size())
        return 1;
    if (j < b.size())
        return -1;
    return 0;
}
