#pragma once

#include "platform/DeviceOwnerAuth.h"
#include "platform/WifiInfo.h"
#include "tunnel/TunnelErrors.h"
#include "ui/common/PlainLabel.h"

#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <optional>

class QWidget;

// Shows alerts: a sheet (window-modal) on the source's window, else application-modal. Every
// text is shown as plain text.
class AlertPresenter {
public:
    virtual ~AlertPresenter() = default;
    // `presented` runs before the alert shows; `dismissed` once it is closed.
    virtual void presentAlert(const QString& title, const QString& message, QWidget* source,
                              std::function<void()> presented = {}, std::function<void()> dismissed = {}) = 0;
    void presentErrorAlert(const TunnelAppError& error, QWidget* source, std::function<void()> presented = {},
                           std::function<void()> dismissed = {}) {
        const AlertText text = error.alertText();
        presentAlert(text.title, text.message, source, std::move(presented), std::move(dismissed));
    }
};

// The open and save panels.
class FileDialogs {
public:
    struct SaveOptions {
        QString prompt;
        QString nameFieldLabel;
        QString suggestedName;
        QStringList allowedSuffixes;
    };
    virtual ~FileDialogs() = default;
    // Completes with the chosen files, or an empty list when cancelled.
    virtual void openFiles(QWidget* parent, const QString& prompt, const QStringList& allowedSuffixes,
                           std::function<void(QStringList)> completion) = 0;
    // Completes with the chosen path, or nothing when cancelled.
    virtual void saveFile(QWidget* parent, const SaveOptions& options,
                          std::function<void(std::optional<QString>)> completion) = 0;
};

// What the window's widgets use from outside; the application passes the real ones, tests
// recorders.
struct ManagerServices {
    std::shared_ptr<AlertPresenter> alerts;
    std::shared_ptr<FileDialogs> fileDialogs;
    std::shared_ptr<platform::DeviceOwnerAuth> ownerAuth;
    std::shared_ptr<platform::WifiInfo> wifi;

    // Message boxes, file dialogs, the PAM check with our password dialog and NetworkManager.
    static ManagerServices system();
};

// Message boxes as sheets of the source's window, else application-modal.
class MessageBoxAlertPresenter : public AlertPresenter {
public:
    void presentAlert(const QString& title, const QString& message, QWidget* source,
                      std::function<void()> presented, std::function<void()> dismissed) override;
};

class QtFileDialogs : public FileDialogs {
public:
    void openFiles(QWidget* parent, const QString& prompt, const QStringList& allowedSuffixes,
                   std::function<void(QStringList)> completion) override;
    void saveFile(QWidget* parent, const SaveOptions& options,
                  std::function<void(std::optional<QString>)> completion) override;
};

// Runs `action` once the owner confirmed, or at once when the account has no password; a refusal
// or cancel runs nothing and shows nothing. `context` going away drops the action.
void confirmPrivateDataAccess(platform::DeviceOwnerAuth& auth, const QString& reason, QObject* context,
                              std::function<void()> action);
