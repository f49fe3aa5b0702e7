/*
 * Loads a desktop entry with GLib, takes its Exec command line, turns each "%%" into "%", refuses
 * any other field code, and splits the result with GLib's shell quoting rules.
 */
#include "GlibDesktopEntry.h"

// GLib's headers name struct members after Qt's keywords: this file includes no Qt header.
#include <gio/gdesktopappinfo.h>

std::optional<std::vector<std::string>> glibStartedCommand(const std::string& path) {
    GDesktopAppInfo* info = g_desktop_app_info_new_from_filename(path.c_str());
    if (info == nullptr)
        return std::nullopt;
    const std::string exec = g_app_info_get_commandline(G_APP_INFO(info));
    g_object_unref(info);

    std::string expanded;
    for (std::size_t i = 0; i < exec.size(); ++i) {
        if (exec[i] != '%') {
            expanded += exec[i];
            continue;
        }
        // A lone "%" at the end, or "%" followed by anything but "%", is a field code a launch
        // would fill in, so the entry gives no command.
        if (i + 1 == exec.size() || exec[i + 1] != '%')
            return std::nullopt;
        expanded += '%';
        ++i;
    }

    int count = 0;
    gchar** arguments = nullptr;
    if (!g_shell_parse_argv(expanded.c_str(), &count, &arguments, nullptr))
        return std::nullopt;
    std::vector<std::string> command(arguments, arguments + count);
    g_strfreev(arguments);
    return command;
}
