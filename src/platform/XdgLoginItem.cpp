/*
 * Registers the program to start at login by writing an XDG autostart desktop entry, and reads
 * that entry back for the status. registerItem checks the program, builds the Exec value with
 * desktopEntryExec, which quotes each argument through desktopEntryExecArgument and then applies
 * the string-value escapes, and writes the entry atomically. unregisterItem deletes the file;
 * status reports enabled only while the file opens and its [Desktop Entry] group does not switch
 * it off. The constructor fills empty options in, so entryPath never starts from an empty folder.
 */
#include "platform/XdgLoginItem.h"

#include "platform/core/Files.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <algorithm>

namespace platform {

namespace {

// Characters that force double quotes around an argument in an Exec value; one occurrence quotes
// the whole argument.
bool isReserved(QChar c) {
    static const QString reserved = QStringLiteral(" \t\n\"'\\><~|&;$*?#()`");
    return reserved.contains(c);
}

// Tab, newline and carriage return pass because escapedStringValue writes them as \t, \n and \r;
// other C0 controls and DEL have no escape, so the command is refused.
bool hasUnwritableControl(const QString& text) {
    for (QChar c : text) {
        const char16_t u = c.unicode();
        if ((u < 0x20 && u != u'\t' && u != u'\n' && u != u'\r') || u == 0x7f)
            return true;
    }
    return false;
}

// The escapes of a string value, which readers undo before they read the Exec quoting.
QString escapedStringValue(const QString& text) {
    // Runs after the Exec quoting, so its backslashes double again: a"b becomes "a\"b" and then
    // "a\\"b" in the file.
    QString out;
    out.reserve(text.size());
    for (QChar c : text) {
        switch (c.unicode()) {
        case u'\\':
            out += QLatin1String("\\\\");
            break;
        case u'\n':
            out += QLatin1String("\\n");
            break;
        case u'\t':
            out += QLatin1String("\\t");
            break;
        case u'\r':
            out += QLatin1String("\\r");
            break;
        default:
            out += c;
        }
    }
    return out;
}

std::optional<LoginItemError> failure(const QString& description) {
    return LoginItemError{description};
}

// Only the entry's own group counts; other groups (actions) may carry the same keys.
bool entryIsHidden(const QByteArray& text) {
    bool inEntryGroup = false;
    for (const QByteArray& rawLine : text.split('\n')) {
        const QByteArray line = rawLine.trimmed();
        // Each group header resets the tracking, so keys count only until the next header.
        if (line.startsWith('[')) {
            inEntryGroup = line == "[Desktop Entry]";
            continue;
        }
        if (!inEntryGroup)
            continue;
        const int equals = line.indexOf('=');
        if (equals < 0)
            continue;
        const QByteArray key = line.left(equals).trimmed();
        const QByteArray value = line.mid(equals + 1).trimmed();
        // Either key switches the entry off; any other value, such as Hidden=false, leaves it on.
        if ((key == "Hidden" && value == "true") || (key == "X-GNOME-Autostart-enabled" && value == "false"))
            return true;
    }
    return false;
}

} // namespace

// "my app" becomes "\"my app\"", 50% stays unquoted as 50%%, and "a b%" becomes "\"a b%%\""; the
// percent is doubled whether or not quoted.
QString desktopEntryExecArgument(const QString& argument, bool alwaysQuote) {
    const bool quote =
        alwaysQuote || argument.isEmpty() || std::any_of(argument.begin(), argument.end(), isReserved);
    QString out;
    if (quote)
        out += QLatin1Char('"');
    for (QChar c : argument) {
        if (quote && (c == u'"' || c == u'`' || c == u'$' || c == u'\\'))
            out += QLatin1Char('\\');
        if (c == u'%')
            out += QLatin1Char('%');
        out += c;
    }
    if (quote)
        out += QLatin1Char('"');
    return out;
}

std::optional<QString> desktopEntryExec(const QStringList& command) {
    // An empty command or program, or an '=' in the program, gives nothing before any part is
    // built.
    if (command.isEmpty() || command.first().isEmpty() || command.first().contains(QLatin1Char('=')))
        return std::nullopt;
    QStringList parts;
    // GLib, which most desktops start autostart entries with, checks that the program exists as
    // the value is written, before "%%" is read as "%": such a program is started through env
    // (which would take a leading "NAME=" as a variable: no '=' in the program, above).
    if (command.first().contains(QLatin1Char('%'))) {
        if (!QFileInfo(QLatin1String(desktopEntryEnvProgram)).isExecutable())
            return std::nullopt;
        parts.append(desktopEntryExecArgument(QLatin1String(desktopEntryEnvProgram), true));
    }
    for (qsizetype i = 0; i < command.size(); ++i) {
        if (hasUnwritableControl(command[i]))
            return std::nullopt;
        // Only index 0 is forced into quotes; with env added both the first and second part are
        // quoted: {"/opt/a%b", "--x"} gives "/usr/bin/env" "/opt/a%%b" --x.
        parts.append(desktopEntryExecArgument(command[i], i == 0));
    }
    // The parts are joined with single spaces and escaped once as a whole, after every argument
    // was quoted.
    return escapedStringValue(parts.join(QLatin1Char(' ')));
}

XdgLoginItem::XdgLoginItem(XdgLoginItemOptions options) : m_options(std::move(options)) {
    if (m_options.autostartFolder.isEmpty())
        m_options.autostartFolder = defaultAutostartFolder();
    if (m_options.programPath.isEmpty())
        m_options.programPath = QCoreApplication::applicationFilePath();
}

QString XdgLoginItem::defaultAutostartFolder() {
    // Relative values are invalid for XDG variables and are ignored.
    QString base = qEnvironmentVariable("XDG_CONFIG_HOME");
    if (base.isEmpty() || !QDir::isAbsolutePath(base))
        base = QDir::homePath() + QStringLiteral("/.config");
    return base + QStringLiteral("/autostart");
}

QString XdgLoginItem::entryPath() const {
    return m_options.autostartFolder + QLatin1Char('/') + QLatin1String(entryFileName);
}

std::optional<LoginItemError> XdgLoginItem::registerItem() {
    const QFileInfo program(m_options.programPath);
    // Checked before anything is created, so a missing or non-executable program leaves the disk
    // unchanged.
    if (!program.isAbsolute() || !program.isFile() || !program.isExecutable())
        return failure(QStringLiteral("the application program is not found at ") + m_options.programPath);
    const auto exec = desktopEntryExec({m_options.programPath, QLatin1String(launchedAtLoginArgument)});
    // The separate kind tells a program path that cannot be written from a program that is
    // missing.
    if (!exec)
        return LoginItemError{QStringLiteral("an autostart entry cannot start the program at ") +
                                  m_options.programPath,
                              LoginItemError::Kind::programPathUnwritable};
    // mkpath also creates missing parents and succeeds when the folder already exists.
    if (!QDir().mkpath(m_options.autostartFolder))
        return failure(QStringLiteral("cannot create the autostart folder ") + m_options.autostartFolder);

    // The whole file is replaced, so registering again also removes a Hidden=true or enabled=false
    // the user had set.
    const QByteArray text = QByteArrayLiteral("[Desktop Entry]\n"
                                              "Type=Application\n"
                                              "Name=Vektamor\n"
                                              "Exec=") +
                            exec->toUtf8() +
                            QByteArrayLiteral("\n"
                                              "Terminal=false\n"
                                              "X-GNOME-Autostart-enabled=true\n");
    if (const std::error_code error =
            writeFileAtomically(QFile::encodeName(entryPath()).toStdString(),
                                std::string_view(text.constData(), text.size()), 0644))
        return failure(QStringLiteral("cannot write the autostart entry ") + entryPath() +
                       QStringLiteral(": ") + QString::fromStdString(error.message()));
    return std::nullopt;
}

std::optional<LoginItemError> XdgLoginItem::unregisterItem() {
    QFile entry(entryPath());
    // A missing entry is already unregistered, so it counts as success.
    if (!entry.exists())
        return std::nullopt;
    if (!entry.remove())
        return failure(QStringLiteral("cannot remove the autostart entry ") + entryPath() +
                       QStringLiteral(": ") + entry.errorString());
    return std::nullopt;
}

LoginItemStatus XdgLoginItem::status() const {
    QFile entry(entryPath());
    // A missing or unreadable entry counts as not registered; at most 64 KiB are read, far more
    // than the written entry.
    if (!entry.open(QIODevice::ReadOnly))
        return LoginItemStatus::notRegistered;
    // An entry the user switched off in the session settings starts nothing.
    return entryIsHidden(entry.read(64 * 1024)) ? LoginItemStatus::notRegistered : LoginItemStatus::enabled;
}

} // namespace platform
