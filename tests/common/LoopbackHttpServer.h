#pragma once

#include <chrono>
#include <httplib.h>
#include <stdexcept>
#include <string>
#include <thread>

// Binds `server` to a free port on 127.0.0.1, starts its listen loop on `thread` and returns the
// port once the loop runs: stop() does nothing before it does. Throws, naming `what`, when no port
// can be had.
inline int listenOnLoopback(httplib::Server& server, std::thread& thread, const std::string& what) {
    const int port = server.bind_to_any_port("127.0.0.1");
    if (port <= 0)
        throw std::runtime_error(what + " could not bind");
    thread = std::thread([&server] { server.listen_after_bind(); });
    while (!server.is_running())
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return port;
}
