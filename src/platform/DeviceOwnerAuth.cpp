/*
 * Checks the device owner's password through PAM, or from a queued script in tests, and posts the
 * outcome to the main thread. The PAM path runs the prompt on the main thread and takes the typed
 * password into a shared buffer. It then runs checkPassword on the global thread pool, whose
 * conversation answers hidden prompts from that buffer, and wipes the buffer once the check
 * returns.
 */
#include "platform/DeviceOwnerAuth.h"

#include <QCoreApplication>
#include <QFile>
#include <QMetaObject>
#include <QPointer>
#include <QThreadPool>
#include <cstdlib>
#include <cstring>
#include <pwd.h>
#include <security/pam_appl.h>
#include <unistd.h>

namespace platform {

void wipeBytes(QByteArray& bytes) {
    // explicit_bzero keeps the overwrite from being dropped as a store nobody reads.
    if (!bytes.isEmpty())
        explicit_bzero(bytes.data(), static_cast<std::size_t>(bytes.size()));
    bytes.clear();
}

namespace {

struct Conversation {
    const QByteArray* password;
};

// A conversation that fails hands PAM no answers: the first `given` are wiped and freed with the
// array, and `code` is what the conversation returns.
int abandon(pam_response* replies, int given, int code) {
    for (int j = 0; j < given; ++j) {
        if (replies[j].resp) {
            // On failure *responses is never set, so the answers given so far are wiped and freed
            // here rather than by PAM.
            explicit_bzero(replies[j].resp, std::strlen(replies[j].resp));
            std::free(replies[j].resp);
        }
    }
    std::free(replies);
    return code;
}

// Answers PAM's hidden prompts with the password and its visible ones with nothing; information
// and error messages need no answer.
int converse(int count, const struct pam_message** messages, struct pam_response** responses, void* data) {
    // The count is bounded before it sizes the calloc below.
    if (count <= 0 || count > PAM_MAX_NUM_MSG)
        return PAM_CONV_ERR;
    auto* conversation = static_cast<Conversation*>(data);
    // calloc leaves every resp null, so messages that need no answer, and the entries abandon()
    // walks, hold no stray pointers.
    auto* replies =
        static_cast<pam_response*>(std::calloc(static_cast<std::size_t>(count), sizeof(pam_response)));
    if (!replies)
        return PAM_BUF_ERR;
    for (int i = 0; i < count; ++i) {
        switch (messages[i]->msg_style) {
        case PAM_PROMPT_ECHO_OFF: {
            const QByteArray& password = *conversation->password;
            // The extra byte is for the terminator. checkPassword refuses passwords holding a NUL,
            // so strlen in abandon() covers the whole copy.
            char* copy = static_cast<char*>(std::malloc(static_cast<std::size_t>(password.size()) + 1));
            if (!copy)
                return abandon(replies, i, PAM_BUF_ERR);
            std::memcpy(copy, password.constData(), static_cast<std::size_t>(password.size()));
            copy[password.size()] = '\0';
            replies[i].resp = copy;
            break;
        }
        case PAM_ERROR_MSG:
        case PAM_TEXT_INFO:
            break;
        default: // a visible question we cannot answer
            return abandon(replies, i, PAM_CONV_ERR);
        }
    }
    *responses = replies;
    return PAM_SUCCESS;
}

// The module's delay after a failure is for logins; a local owner check answers at once.
void noFailDelay(int, unsigned, void*) {}

void onMainThread(std::function<void()> call) {
    QMetaObject::invokeMethod(QCoreApplication::instance(), std::move(call), Qt::QueuedConnection);
}

} // namespace

bool PamDeviceOwnerAuth::checkPassword(const QByteArray& service, const QByteArray& user,
                                       const QByteArray& password, const QByteArray& configFolder) {
    // An embedded NUL would cut short the C string PAM is handed, so such a password is refused
    // rather than checked shorter.
    if (service.isEmpty() || user.isEmpty() || password.isEmpty() || password.contains('\0'))
        return false;
    Conversation conversation{&password};
    const pam_conv conv{converse, &conversation};
    pam_handle_t* handle = nullptr;
    const int started = configFolder.isEmpty()
                            ? pam_start(service.constData(), user.constData(), &conv, &handle)
                            : pam_start_confdir(service.constData(), user.constData(), &conv,
                                                configFolder.constData(), &handle);
    if (started != PAM_SUCCESS)
        return false;
    pam_set_item(handle, PAM_FAIL_DELAY, reinterpret_cast<const void*>(&noFailDelay));
    int result = pam_authenticate(handle, PAM_SILENT);
    // Account checks run only after the password is accepted, so an expired or locked account is
    // refused even with the right password.
    if (result == PAM_SUCCESS)
        result = pam_acct_mgmt(handle, PAM_SILENT);
    pam_end(handle, result);
    return result == PAM_SUCCESS;
}

QString PamDeviceOwnerAuth::currentUserName() {
    const passwd* entry = getpwuid(getuid());
    // An unknown uid or a missing name gives an empty user, which checkPassword refuses.
    return entry && entry->pw_name ? QString::fromLocal8Bit(entry->pw_name) : QString();
}

PamDeviceOwnerAuth::PamDeviceOwnerAuth(PasswordPrompt prompt, QString service, QString user,
                                       QString configFolder)
    : m_prompt(std::move(prompt)), m_service(std::move(service)),
      m_user(user.isEmpty() ? currentUserName() : std::move(user)), m_configFolder(std::move(configFolder)) {}

void PamDeviceOwnerAuth::authenticate(const QString& reason, std::function<void(Outcome)> completion) {
    const QByteArray service = m_service.toLocal8Bit();
    const QByteArray user = m_user.toLocal8Bit();
    const QByteArray folder = QFile::encodeName(m_configFolder);
    // The queued calls capture copies of these, not the object, so they do not reach back into it.
    auto prompt = m_prompt;
    // Always ask: whether the account has a password cannot be learnt without trying one.
    onMainThread([service, user, folder, reason, prompt, completion]() {
        // No prompt means no way to check, which counts as refused.
        if (!prompt)
            return completion(Outcome::refused);
        prompt(reason, [service, user, folder, completion](std::optional<QByteArray> password) {
            if (!password)
                return onMainThread([completion] { completion(Outcome::refused); });
            auto secret = std::make_shared<QByteArray>(std::move(*password));
            // The optional is reset after the move, so the shared buffer is the one copy left for
            // the worker to wipe.
            password.reset();
            if (secret->isEmpty())
                return onMainThread([completion] { completion(Outcome::refused); });
            QThreadPool::globalInstance()->start([service, user, folder, completion, secret]() {
                const bool ok = checkPassword(service, user, *secret, folder);
                wipeBytes(*secret);
                onMainThread(
                    [completion, ok] { completion(ok ? Outcome::authenticated : Outcome::refused); });
            });
        });
    });
}

void ScriptedDeviceOwnerAuth::authenticate(const QString& reason, std::function<void(Outcome)> completion) {
    m_reasons.append(reason);
    // For example, with authenticated queued once, the first call completes authenticated and the
    // second refused; the reason is recorded either way.
    const Outcome outcome = m_outcomes.isEmpty() ? Outcome::refused : m_outcomes.takeFirst();
    onMainThread([completion, outcome] { completion(outcome); });
}

} // namespace platform
