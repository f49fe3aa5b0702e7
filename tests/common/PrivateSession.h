#pragma once

// A session bus of a benchmark run's own. Without one, the first program that asks for a session
// bus on an X display has dbus-launch start one, with whatever that activates, and it outlives the
// run. This bus listens in a scratch folder and starts no service on demand: what a benchmark needs
// on it, it starts itself.
#include <fstream>
#include <string>

namespace benchbus {

// Writes the bus's configuration into `folder` and returns its path, or nothing when it cannot.
inline std::string writeConfig(const std::string& folder) {
    const std::string path = folder + "/session.conf";
    std::ofstream out(path, std::ios::trunc);
    out << "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
           " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
           "<busconfig>\n"
           "  <type>session</type>\n"
           "  <listen>unix:dir="
        << folder
        << "</listen>\n"
           "  <auth>EXTERNAL</auth>\n"
           "  <policy context=\"default\">\n"
           "    <allow send_destination=\"*\" eavesdrop=\"true\"/>\n"
           "    <allow eavesdrop=\"true\"/>\n"
           "    <allow own=\"*\"/>\n"
           "  </policy>\n"
           "</busconfig>\n";
    out.close();
    return out ? path : std::string();
}

} // namespace benchbus
