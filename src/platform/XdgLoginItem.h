#pragma once

#include "platform/LoginItem.h"

#include <QStringList>

namespace platform {

struct XdgLoginItemOptions {
    // Folder of the entry. Empty: $XDG_CONFIG_HOME/autostart (~/.config/autostart).
    QString autostartFolder;
    // The program the entry starts. Empty: this application's executable.
    QString programPath;
};

// The login item on Linux desktops: an XDG autostart entry "vektamor.desktop" that starts the
// program with launchedAtLoginArgument. Written atomically; removing it unregisters.
class XdgLoginItem : public LoginItem {
public:
    static constexpr auto entryFileName = "vektamor.desktop";

    explicit XdgLoginItem(XdgLoginItemOptions options = {});

    std::optional<LoginItemError> registerItem() override;
    std::optional<LoginItemError> unregisterItem() override;
    LoginItemStatus status() const override;

    QString entryPath() const;
    static QString defaultAutostartFolder();

private:
    XdgLoginItemOptions m_options;
};

// One argument of a desktop entry's Exec value: in double quotes when it is empty or holds a
// reserved character, with '"', '`', '$' and '\' escaped inside the quotes; '%' doubled.
QString desktopEntryExecArgument(const QString& argument, bool alwaysQuote = false);
// The program that starts a program whose path holds '%' (see desktopEntryExec).
inline constexpr auto desktopEntryEnvProgram = "/usr/bin/env";

// The Exec value that runs `command` (program first, always quoted), escaped as a string value so
// it can be written after "Exec=". A program whose path holds '%' is started through
// desktopEntryEnvProgram, as GLib's reader looks the program up before it reads "%%" as "%".
// Nothing when the command cannot be written: empty, a control character other than tab, newline
// and carriage return, or an '=' in the program path (which launchers may read as something else).
std::optional<QString> desktopEntryExec(const QStringList& command);

} // namespace platform
