#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <functional>
#include <memory>
#include <optional>

namespace platform {

// Asks whether the person at the computer is its owner before private data is shown or leaves
// the application. Main thread only; the completion runs on the main thread, later.
class DeviceOwnerAuth {
public:
    enum class Outcome {
        authenticated,
        // The account is known to have no password to ask for: the caller may go on without a
        // prompt. The PAM check never answers this: it cannot tell such an account apart without
        // trying a password nobody typed.
        noPassword,
        // Refused, cancelled, or no way to check.
        refused,
    };
    virtual ~DeviceOwnerAuth() = default;
    virtual void authenticate(const QString& reason, std::function<void(Outcome)> completion) = 0;
};

// Overwrites the bytes before they are released. A buffer shared with another QByteArray is
// detached first, so only this copy is wiped: hand the only copy in.
void wipeBytes(QByteArray& bytes);

// Checks the current user's password with PAM on a worker thread. Every check asks first, and
// PAM only ever sees the password the user typed: a guess (an empty password, say) would count
// as a failed login where failures are counted, and lock the account. A cancelled prompt or an
// empty answer is refused without asking PAM. The prompt gets the reason and answers with the
// password, or nothing when cancelled; our copy of the password is overwritten once the check
// ends (what the prompt's widgets copied on the way is out of our reach).
class PamDeviceOwnerAuth : public DeviceOwnerAuth {
public:
    using PasswordPrompt =
        std::function<void(const QString& reason, std::function<void(std::optional<QByteArray>)>)>;

    // `user` empty: the account the process runs as. `configFolder` empty: the system's PAM
    // services; otherwise the folder PAM reads the service's file from instead (for tests).
    explicit PamDeviceOwnerAuth(PasswordPrompt prompt, QString service = QStringLiteral("login"),
                                QString user = {}, QString configFolder = {});
    void authenticate(const QString& reason, std::function<void(Outcome)> completion) override;

    // Runs one PAM authentication on the calling thread; blocking. The password is not copied.
    static bool checkPassword(const QByteArray& service, const QByteArray& user, const QByteArray& password,
                              const QByteArray& configFolder = {});
    static QString currentUserName();

private:
    PasswordPrompt m_prompt;
    QString m_service;
    QString m_user;
    QString m_configFolder;
};

// Answers from a script, for tests: each call takes the next outcome (refused when none is left).
class ScriptedDeviceOwnerAuth : public DeviceOwnerAuth {
public:
    void queueOutcome(Outcome outcome) { m_outcomes.append(outcome); }
    void authenticate(const QString& reason, std::function<void(Outcome)> completion) override;
    const QList<QString>& reasons() const { return m_reasons; }

private:
    QList<Outcome> m_outcomes;
    QList<QString> m_reasons;
};

} // namespace platform
