#pragma once

#include <csignal>
#include <sys/resource.h>

// Lowers this process's file-size limit for one scope, so that writing past `bytes` fails with
// EFBIG as a write on a full disk fails; SIGXFSZ is ignored meanwhile, so the write fails instead
// of ending the process. Only regular files are limited: pipes and terminals write on.
class ScopedFileSizeLimit {
public:
    explicit ScopedFileSizeLimit(rlim_t bytes) {
        struct sigaction ignore {};
        ignore.sa_handler = SIG_IGN;
        sigemptyset(&ignore.sa_mask);
        ::sigaction(SIGXFSZ, &ignore, &m_previousAction);
        if (::getrlimit(RLIMIT_FSIZE, &m_previous) != 0)
            return;
        rlimit lowered = m_previous;
        lowered.rlim_cur = bytes;
        m_active = ::setrlimit(RLIMIT_FSIZE, &lowered) == 0;
    }
    ~ScopedFileSizeLimit() {
        if (m_active)
            ::setrlimit(RLIMIT_FSIZE, &m_previous);
        ::sigaction(SIGXFSZ, &m_previousAction, nullptr);
    }
    ScopedFileSizeLimit(const ScopedFileSizeLimit&) = delete;
    ScopedFileSizeLimit& operator=(const ScopedFileSizeLimit&) = delete;

    bool active() const { return m_active; }

private:
    struct sigaction m_previousAction {};
    rlimit m_previous{};
    bool m_active = false;
};
