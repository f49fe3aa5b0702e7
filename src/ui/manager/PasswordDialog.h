#pragma once

#include <QByteArray>
#include <QDialog>
#include <functional>
#include <optional>

class QLabel;
class QLineEdit;

// Asks for the account's password to confirm that the owner is at the computer.
class PasswordDialog : public QDialog {
    Q_OBJECT
public:
    explicit PasswordDialog(const QString& reason, QWidget* parent = nullptr);
    ~PasswordDialog() override;

    QLineEdit* passwordField() const { return m_password; }
    // The typed password, taken out of the field (which is emptied).
    QByteArray takePassword();

    // The prompt for platform::PamDeviceOwnerAuth: an application-modal dialog.
    static void prompt(const QString& reason, std::function<void(std::optional<QByteArray>)> completion);

private:
    QLabel* m_reason;
    QLineEdit* m_password;
};
