#pragma once

#include <memory>
#include <mutex>
#include <utility>

namespace platform {

// The holder of one process-wide service, with the one rule for replacing it:
// - `get` gives the installed instance; when none is installed, the default is made on first use.
// - `replace` installs another instance (tests install their doubles; nullptr brings the default
//   back on the next `get`) and drops the holder's share of the previous one. The previous
//   instance lives on only while someone else keeps a share: whoever installs an instance keeps
//   it alive for as long as references to it may be in use.
// Holders made by `forProcess` are never destroyed, so the service in use at exit is not torn
// down after the application object is gone (services own threads, sockets and Qt objects).
template <class T> class SharedInstance {
public:
    using Factory = std::shared_ptr<T> (*)();

    explicit SharedInstance(Factory makeDefault) : m_makeDefault(makeDefault) {}
    static SharedInstance& forProcess(Factory makeDefault) { return *new SharedInstance(makeDefault); }

    SharedInstance(const SharedInstance&) = delete;
    SharedInstance& operator=(const SharedInstance&) = delete;

    T& get() {
        std::lock_guard lock(m_mutex);
        if (!m_instance)
            m_instance = m_makeDefault();
        return *m_instance;
    }

    void replace(std::shared_ptr<T> instance) {
        std::shared_ptr<T> previous;
        {
            std::lock_guard lock(m_mutex);
            previous = std::exchange(m_instance, std::move(instance));
        }
        // `previous` is released here, outside the lock: its destructor may reach other services.
    }

private:
    std::mutex m_mutex;
    const Factory m_makeDefault;
    std::shared_ptr<T> m_instance;
};

} // namespace platform
