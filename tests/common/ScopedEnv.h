#pragma once

#include <QByteArray>
#include <QtGlobal>
#include <optional>

// Sets (or unsets) an environment variable for one scope and restores it after: the previous
// value, or no variable at all when it was not set.
class ScopedEnv {
public:
    ScopedEnv(const char* name, const QByteArray& value) : m_name(name), m_previous(current(name)) {
        qputenv(name, value);
    }
    explicit ScopedEnv(const char* name) : m_name(name), m_previous(current(name)) { qunsetenv(name); }
    ~ScopedEnv() {
        if (m_previous)
            qputenv(m_name, *m_previous);
        else
            qunsetenv(m_name);
    }
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    static std::optional<QByteArray> current(const char* name) {
        if (!qEnvironmentVariableIsSet(name))
            return std::nullopt;
        return qgetenv(name);
    }

    const char* m_name;
    std::optional<QByteArray> m_previous;
};
