/*
 * Works out the running system's version and name. It reads the first of /etc/os-release and
 * /usr/lib/os-release that opens and parses, then falls back to the kernel release from uname,
 * then to all-zero numbers with the text "Linux". Both text parsers share parseDottedVersion, so a
 * source counts only when its version yields at least one number. A test override set under the
 * mutex short-circuits the whole search.
 */
#include "platform/OsInfo.h"

#include <QFile>
#include <QList>
#include <QMutex>
#include <QMutexLocker>
#include <sys/utsname.h>
#include <unistd.h>

namespace platform {

namespace {

// Guards g_override, which may be set from a test on one thread while another calls
// operatingSystemInfo.
QMutex g_mutex;
std::optional<OsInfo> g_override;

// os-release values may be quoted with " or ' and use backslash escapes inside double quotes.
QString unquote(QByteArray value) {
    // Single-quoted values are only stripped, with no escape handling. A value whose closing quote
    // doesn't match its opening one is kept whole, quotes included.
    value = value.trimmed();
    if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') &&
        value.back() == value.front()) {
        const char quote = value.front();
        value = value.mid(1, value.size() - 2);
        if (quote == '"') {
            QByteArray plain;
            for (qsizetype i = 0; i < value.size(); ++i) {
                // Example: "a\"b" becomes a"b. A lone trailing backslash has nothing after it, so
                // it is kept as a literal backslash.
                if (value[i] == '\\' && i + 1 < value.size())
                    ++i;
                plain.append(value[i]);
            }
            value = plain;
        }
    }
    return QString::fromUtf8(value);
}

} // namespace

bool parseDottedVersion(const QString& text, OsInfo& into) {
    // Missing parts stay 0, so "22.04" gives 22, 4, 0 and "12" gives 12, 0, 0.
    int numbers[3] = {0, 0, 0};
    int count = 0;
    qsizetype i = 0;
    while (count < 3 && i < text.size() && text[i].isDigit()) {
        long long value = 0;
        while (i < text.size() && text[i].isDigit()) {
            value = value * 10 + text[i].digitValue();
            // Checked after every digit, so the long long cannot overflow. One part above a
            // million fails the whole parse and leaves `into` untouched.
            if (value > 1'000'000)
                return false;
            ++i;
        }
        numbers[count++] = static_cast<int>(value);
        // Anything other than a dot ends the parse. "6.1.0-18" stops at the dash, and "1..2" stops
        // at the second dot with only 1.
        if (i < text.size() && text[i] == u'.')
            ++i;
        else
            break;
    }
    if (count == 0)
        return false;
    into.majorVersion = numbers[0];
    into.minorVersion = numbers[1];
    into.patchVersion = numbers[2];
    return true;
}

std::optional<OsInfo> osInfoFromOsRelease(const QByteArray& osReleaseText) {
    QString versionId;
    QString prettyName;
    QString name;
    QString version;
    for (const QByteArray& rawLine : osReleaseText.split('\n')) {
        const QByteArray line = rawLine.trimmed();
        if (line.isEmpty() || line.startsWith('#'))
            continue;
        const qsizetype equals = line.indexOf('=');
        // Skips lines with no '=' and lines with an empty key. A key that repeats keeps its last
        // value.
        if (equals <= 0)
            continue;
        const QByteArray key = line.left(equals);
        const QString value = unquote(line.mid(equals + 1));
        if (key == "VERSION_ID")
            versionId = value;
        else if (key == "PRETTY_NAME")
            prettyName = value;
        else if (key == "NAME")
            name = value;
        else if (key == "VERSION")
            version = value;
    }
    OsInfo info;
    // Without a usable VERSION_ID the file is rejected, even if it names the system.
    if (!parseDottedVersion(versionId, info))
        return std::nullopt;
    if (!prettyName.isEmpty())
        info.text = prettyName;
    else if (!name.isEmpty())
        info.text = version.isEmpty() ? name : name + u' ' + version;
    else
        info.text = QStringLiteral("Linux ") + versionId;
    return info;
}

std::optional<OsInfo> osInfoFromKernelRelease(const QString& kernelRelease) {
    OsInfo info;
    if (!parseDottedVersion(kernelRelease, info))
        return std::nullopt;
    info.text = QStringLiteral("Linux ") + kernelRelease;
    return info;
}

OsInfo operatingSystemInfo() {
    {
        // The lock covers only the override check, so file reads and uname run unlocked.
        QMutexLocker lock(&g_mutex);
        if (g_override)
            return *g_override;
    }
    for (const char* path : {"/etc/os-release", "/usr/lib/os-release"}) {
        QFile file(QString::fromLatin1(path));
        if (!file.open(QIODevice::ReadOnly))
            continue;
        // Reads at most 64 KiB. A file that opens but fails to parse still lets the next path be
        // tried.
        if (auto info = osInfoFromOsRelease(file.read(64 * 1024)))
            return *info;
    }
    utsname names{};
    if (uname(&names) == 0) {
        if (auto info = osInfoFromKernelRelease(QString::fromUtf8(names.release)))
            return *info;
    }
    return OsInfo{0, 0, 0, QStringLiteral("Linux")};
}

quint32 currentUserId() {
    return static_cast<quint32>(::getuid());
}

void setOperatingSystemInfoForTesting(std::optional<OsInfo> info) {
    QMutexLocker lock(&g_mutex);
    g_override = std::move(info);
}

} // namespace platform
