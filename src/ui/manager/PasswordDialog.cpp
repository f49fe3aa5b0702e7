#include "ui/manager/PasswordDialog.h"

#include "platform/DeviceOwnerAuth.h"
#include "platform/Strings.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>
#include <cstring>

PasswordDialog::PasswordDialog(const QString& reason, QWidget* parent) : QDialog(parent) {
    setWindowTitle(platform::localizedString(QStringLiteral("macAuthenticationTitle")));
    m_reason = new QLabel(reason, this);
    m_reason->setTextFormat(Qt::PlainText);
    m_reason->setWordWrap(true);
    m_password = new QLineEdit(this);
    m_password->setEchoMode(QLineEdit::Password);
    m_password->setAttribute(Qt::WA_InputMethodEnabled, false);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_reason);
    layout->addWidget(m_password);
    layout->addWidget(buttons);
}

PasswordDialog::~PasswordDialog() {
    m_password->clear();
}

QByteArray PasswordDialog::takePassword() {
    // The field's own buffers (and whatever Qt copied while the text was typed) are out of reach:
    // it is emptied at once. Our copy of its text is overwritten here, and the bytes handed over
    // are overwritten by the owner check once PAM has had them.
    QString text = m_password->text();
    m_password->clear();
    QByteArray bytes = text.toUtf8();
    // Only a copy no one else shares is ours to overwrite.
    if (!text.isEmpty() && text.isDetached())
        explicit_bzero(text.data(), static_cast<std::size_t>(text.size()) * sizeof(QChar));
    return bytes;
}

void PasswordDialog::prompt(const QString& reason,
                            std::function<void(std::optional<QByteArray>)> completion) {
    auto* dialog = new PasswordDialog(reason);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setWindowModality(Qt::ApplicationModal);
    QObject::connect(dialog, &QDialog::finished, dialog, [dialog, completion](int result) {
        if (result != QDialog::Accepted) {
            dialog->passwordField()->clear();
            return completion(std::nullopt);
        }
        completion(dialog->takePassword());
    });
    dialog->open();
}
