#pragma once

#include <QString>
#include <functional>

// What the store needs of the operating system's login item, user notifications and system
// extension. The application hands it the platform's implementations; tests hand it recorders.

class StoreLoginItem {
public:
    virtual ~StoreLoginItem() = default;
    // Registers (true) or unregisters the application as a login item; false when that failed,
    // with the reason in `error`.
    virtual bool setEnabled(bool enabled, QString& error) = 0;
};

class StoreNotifier {
public:
    virtual ~StoreNotifier() = default;
    // Asks once for permission to show alerts with sound; the answer is not used.
    virtual void requestAuthorization() = 0;
    // Shows (or replaces) the notification `identifier`, with the beep.
    virtual void notify(const QString& identifier, const QString& title, const QString& body) = 0;
};

class StoreExtensionActivator {
public:
    enum class Outcome { finished, failed };
    struct Result {
        Outcome outcome = Outcome::finished;
        QString message; // why it failed
    };
    virtual ~StoreExtensionActivator() = default;
    // Asks for the tunnel extension; `done` runs once on the main thread.
    virtual void activate(std::function<void(Result)> done) = 0;
};
