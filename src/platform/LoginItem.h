#pragma once

#include <QString>
#include <optional>

namespace platform {

enum class LoginItemStatus { notRegistered, enabled };

struct LoginItemError {
    enum class Kind {
        other,
        // No login entry can start the program from where it lies (its path holds a character
        // the entries cannot carry): only moving the program helps.
        programPathUnwritable,
    };
    QString description;
    Kind kind = Kind::other;
    bool operator==(const LoginItemError&) const = default;
};

// Starting the application when the user logs in. Calls are synchronous and report their failure;
// the caller decides what a failure means for the setting that asked for it.
class LoginItem {
public:
    virtual ~LoginItem() = default;
    virtual std::optional<LoginItemError> registerItem() = 0;
    // Succeeds when nothing was registered.
    virtual std::optional<LoginItemError> unregisterItem() = 0;
    virtual LoginItemStatus status() const = 0;
};

// The argument the login item starts the application with, so the launch can tell a start at
// login from one by the user (see LoginHelperStamp.h).
inline constexpr auto launchedAtLoginArgument = "--launched-at-login";

} // namespace platform
