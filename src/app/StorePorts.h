#pragma once

#include <QString>
#include <functional>

// What the store needs of the operating system's login item, user notifications and system
// extension. The application hands it the platform's implementations; tests hand it recorders.

class StoreLoginItem {
public:
    struct Failure {
        QString description; // for the log
        // No login item can start the application from where it is installed.
        bool programPathUnwritable = false;
    };
    virtual ~StoreLoginItem() = default;
    // Registers (true) or unregisters the application as a login item; false when that failed,
    // with the reason in `failure`.
    virtual bool setEnabled(bool enabled, Failure& failure) = 0;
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
        int code = 0;    // finished: 0 done, 1 done after a restart
        QString message; // failed: why
    };
    virtual ~StoreExtensionActivator() = default;
    // Asks for the tunnel extension; `done` runs on the main thread for every outcome reported.
    virtual void activate(std::function<void(Result)> done) = 0;
};

class StoreAlertPresenter {
public:
    virtual ~StoreAlertPresenter() = default;
    // Shows a modal alert with one "OK" button; returns when it is closed.
    virtual void showAlert(const QString& title, const QString& message) = 0;
};
