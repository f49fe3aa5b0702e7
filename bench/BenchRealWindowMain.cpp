// Entry of the benchmarks that measure what the user waits for in a real window: with no display
// given, a virtual X server (Xvfb) is started for the run when one is installed, else the windows
// fall back to the offscreen platform and the figures say so. Settings, tunnels and sockets go to
// scratch folders, never to the user's own.
#include "BenchMain.h"
#include "BenchRealWindow.h"

#include <QApplication>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <poll.h>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace {

QString g_displayKind = QStringLiteral("offscreen");
bool g_shortPass = false;

std::vector<void (*)()>& laterRegistrations() {
    static std::vector<void (*)()> registrations;
    return registrations;
}

struct VirtualDisplay {
    pid_t pid = -1;
    std::string display;
};

// Starts Xvfb on a free display; nothing when it is not installed or does not come up in 10 s.
std::optional<VirtualDisplay> startXvfb() {
    int fds[2];
    if (::pipe(fds) != 0)
        return std::nullopt;
    const std::string fd = std::to_string(fds[1]);
    const char* argv[] = {"Xvfb",         "-displayfd", fd.c_str(), "-screen", "0",
                          "1280x1024x24", "-nolisten",  "tcp",      nullptr};
    pid_t pid = -1;
    const int spawned = ::posix_spawnp(&pid, "Xvfb", nullptr, nullptr, const_cast<char**>(argv), environ);
    ::close(fds[1]);
    if (spawned != 0) {
        ::close(fds[0]);
        return std::nullopt;
    }
    std::string number;
    pollfd readable{fds[0], POLLIN, 0};
    while (number.find('\n') == std::string::npos && ::poll(&readable, 1, 10000) > 0) {
        char buffer[32];
        const ssize_t got = ::read(fds[0], buffer, sizeof buffer);
        if (got <= 0)
            break;
        number.append(buffer, static_cast<std::size_t>(got));
    }
    ::close(fds[0]);
    while (!number.empty() && (number.back() == '\n' || number.back() == '\r'))
        number.pop_back();
    if (number.empty()) {
        ::kill(pid, SIGTERM);
        ::waitpid(pid, nullptr, 0);
        return std::nullopt;
    }
    return VirtualDisplay{pid, ":" + number};
}

double minTimeArgument(int argc, char** argv) {
    const std::string prefix = "--benchmark_min_time=";
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg.rfind(prefix, 0) == 0)
            return std::atof(arg.c_str() + prefix.size());
    }
    return 0.5;
}

} // namespace

QString benchwindow::displayKind() {
    return g_displayKind;
}

bool benchwindow::shortPass() {
    return g_shortPass;
}

bool benchwindow::registerLater(void (*registration)()) {
    laterRegistrations().push_back(registration);
    return true;
}

int main(int argc, char** argv) {
    g_shortPass = minTimeArgument(argc, argv) < 0.5;

    char scratchTemplate[] = "/tmp/vk-bench-XXXXXX";
    const char* scratch = ::mkdtemp(scratchTemplate);
    if (!scratch)
        return 1;
    const std::string base = scratch;
    for (const char* sub : {"/config", "/data", "/run"})
        std::filesystem::create_directories(base + sub);
    std::filesystem::permissions(base + "/run", std::filesystem::perms::owner_all);
    ::setenv("XDG_CONFIG_HOME", (base + "/config").c_str(), 1);
    ::setenv("XDG_DATA_HOME", (base + "/data").c_str(), 1);
    ::setenv("XDG_RUNTIME_DIR", (base + "/run").c_str(), 1);

    std::optional<VirtualDisplay> xvfb;
    const char* display = std::getenv("DISPLAY");
    if (display && *display) {
        g_displayKind = QStringLiteral("X");
        ::setenv("QT_QPA_PLATFORM", "xcb", 1);
    } else if ((xvfb = startXvfb())) {
        g_displayKind = QStringLiteral("Xvfb");
        ::setenv("DISPLAY", xvfb->display.c_str(), 1);
        ::setenv("QT_QPA_PLATFORM", "xcb", 1);
    } else {
        ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    }

    for (auto registration : laterRegistrations())
        registration();
    const int result = runQtBenchmarks<QApplication>(argc, argv);

    if (xvfb) {
        ::kill(xvfb->pid, SIGTERM);
        ::waitpid(xvfb->pid, nullptr, 0);
    }
    std::error_code ignored;
    std::filesystem::remove_all(base, ignored);
    return result;
}
