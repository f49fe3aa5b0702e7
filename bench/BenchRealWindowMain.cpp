// Entry of the benchmarks that measure what the user waits for in a real window: with no display
// given, a virtual X server (Xvfb) is started for the run when one is installed, else the windows
// fall back to the offscreen platform and the figures say so. Settings, tunnels and sockets go to
// scratch folders, never to the user's own.
#include "BenchMain.h"
#include "BenchRealWindow.h"
#include "common/PrivateSession.h"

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

struct Helper {
    pid_t pid = -1;
    std::string line;
};

// Starts `program` with the arguments `makeArguments` gives for the number of the descriptor it
// is to write its first line to; nothing when it cannot start or writes no line in 10 s.
template <typename MakeArguments>
std::optional<Helper> startForLine(const char* program, MakeArguments makeArguments) {
    int fds[2];
    if (::pipe(fds) != 0)
        return std::nullopt;
    const std::vector<std::string> arguments = makeArguments(std::to_string(fds[1]));
    std::vector<char*> argv{const_cast<char*>(program)};
    for (const std::string& argument : arguments)
        argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    pid_t pid = -1;
    const int spawned = ::posix_spawnp(&pid, program, nullptr, nullptr, argv.data(), environ);
    ::close(fds[1]);
    if (spawned != 0) {
        ::close(fds[0]);
        return std::nullopt;
    }
    std::string line;
    pollfd readable{fds[0], POLLIN, 0};
    while (line.find('\n') == std::string::npos && ::poll(&readable, 1, 10000) > 0) {
        char buffer[256];
        const ssize_t got = ::read(fds[0], buffer, sizeof buffer);
        if (got <= 0)
            break;
        line.append(buffer, static_cast<std::size_t>(got));
    }
    ::close(fds[0]);
    line = line.substr(0, line.find('\n'));
    while (!line.empty() && line.back() == '\r')
        line.pop_back();
    if (line.empty()) {
        ::kill(pid, SIGTERM);
        ::waitpid(pid, nullptr, 0);
        return std::nullopt;
    }
    return Helper{pid, line};
}

void stop(const std::optional<Helper>& helper) {
    if (helper) {
        ::kill(helper->pid, SIGTERM);
        ::waitpid(helper->pid, nullptr, 0);
    }
}

// Starts Xvfb on a free display; nothing when it is not installed or does not come up in 10 s.
std::optional<VirtualDisplay> startXvfb() {
    const std::optional<Helper> xvfb = startForLine("Xvfb", [](const std::string& fd) {
        return std::vector<std::string>{"-displayfd", fd, "-screen", "0", "1280x1024x24", "-nolisten", "tcp"};
    });
    if (!xvfb)
        return std::nullopt;
    return VirtualDisplay{xvfb->pid, ":" + xvfb->line};
}

// A private session bus for the run (see PrivateBus.h), its configuration and socket in `folder`.
std::optional<Helper> startPrivateBus(const std::string& folder) {
    const std::string config = privatesession::writeConfig(folder);
    if (config.empty())
        return std::nullopt;
    return startForLine("dbus-daemon", [&config](const std::string& fd) {
        return std::vector<std::string>{"--config-file=" + config, "--nofork", "--print-address=" + fd};
    });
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
    for (const char* sub : {"/config", "/data", "/run", "/bus"})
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

    // On an X display without a session bus, a bus of the run's own, else one would be started
    // that outlives it; without dbus-daemon, an address that leads nowhere starts nothing.
    std::optional<Helper> bus;
    const char* busAddress = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    if (std::getenv("DISPLAY") && (!busAddress || !*busAddress)) {
        bus = startPrivateBus(base + "/bus");
        ::setenv("DBUS_SESSION_BUS_ADDRESS",
                 bus ? bus->line.c_str() : ("unix:path=" + base + "/bus/none").c_str(), 1);
    }

    for (auto registration : laterRegistrations())
        registration();
    const int result = runQtBenchmarks<QApplication>(argc, argv);

    stop(bus);
    if (xvfb) {
        ::kill(xvfb->pid, SIGTERM);
        ::waitpid(xvfb->pid, nullptr, 0);
    }
    std::error_code ignored;
    std::filesystem::remove_all(base, ignored);
    return result;
}
