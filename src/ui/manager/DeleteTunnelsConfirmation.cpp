/*
 * Builds the confirmation sheet and runs its one-way state. Delete sets the deleting flag,
 * relabels the Delete button and disables both buttons. It then hands onDeleteClicked a completion
 * that accepts the dialog. Until that completion runs, reject refuses to close, so Escape cannot
 * end the sheet while tunnels are being removed.
 */
#include "ui/manager/DeleteTunnelsConfirmation.h"

#include "platform/Strings.h"
#include "ui/manager/ManagerServices.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

using platform::localizedString;

DeleteTunnelsConfirmation::DeleteTunnelsConfirmation(QWidget* parent) : QDialog(parent) {
    m_message = new QLabel(this);
    // Plain text, so tunnel names are shown as typed and never read as rich text.
    m_message->setTextFormat(Qt::PlainText);
    m_message->setWordWrap(true);
    QFont bold = m_message->font();
    bold.setBold(true);
    m_message->setFont(bold);
    m_info = new QLabel(this);
    m_info->setTextFormat(Qt::PlainText);
    m_info->setWordWrap(true);
    m_delete = new QPushButton(escapedMnemonicText(localizedString(
                                   QStringLiteral("macDeleteTunnelConfirmationAlertButtonTitleDelete"))),
                               this);
    m_cancel = new QPushButton(escapedMnemonicText(localizedString(
                                   QStringLiteral("macDeleteTunnelConfirmationAlertButtonTitleCancel"))),
                               this);
    // Delete is the default button, so Return confirms.
    m_delete->setDefault(true);
    connect(m_delete, &QPushButton::clicked, this, &DeleteTunnelsConfirmation::deleteClicked);
    connect(m_cancel, &QPushButton::clicked, this, &DeleteTunnelsConfirmation::reject);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(m_cancel);
    buttons->addWidget(m_delete);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_message);
    layout->addWidget(m_info);
    layout->addLayout(buttons);
    // Window modal: the sheet blocks only the window it belongs to, not the whole application.
    setWindowModality(Qt::WindowModal);
}

void DeleteTunnelsConfirmation::setMessageText(const QString& text) {
    m_message->setText(text);
}

void DeleteTunnelsConfirmation::setInformativeText(const QString& text) {
    m_info->setText(text);
}

QString DeleteTunnelsConfirmation::messageText() const {
    return m_message->text();
}

void DeleteTunnelsConfirmation::deleteClicked() {
    // A second click, or a direct call while removal runs, is ignored, so onDeleteClicked is
    // started only once.
    if (m_isDeleting)
        return;
    m_isDeleting = true;
    m_delete->setText(escapedMnemonicText(
        localizedString(QStringLiteral("macDeleteTunnelConfirmationAlertButtonTitleDeleting"))));
    m_delete->setEnabled(false);
    m_cancel->setEnabled(false);
    // The completion may be called after the dialog is destroyed; the QPointer turns that call
    // into nothing.
    if (onDeleteClicked)
        onDeleteClicked([self = QPointer<DeleteTunnelsConfirmation>(this)] {
            if (self)
                self->accept();
        });
}

void DeleteTunnelsConfirmation::reject() {
    // Escape cannot end the sheet while the tunnels are being removed.
    if (!m_isDeleting)
        QDialog::reject();
}
