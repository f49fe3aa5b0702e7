/*
 * Provides the desktop services: Qt message boxes for alerts, Qt file dialogs for open and save, a
 * PAM owner check that prompts with PasswordDialog, and NetworkManager Wi-Fi info, bundled
 * together by ManagerServices::system. Each dialog is created on the heap, deletes itself on
 * close, is opened without blocking and reports back through its callbacks.
 */
#include "ui/manager/ManagerServices.h"

#include "ui/manager/PasswordDialog.h"

#include <QApplication>
#include <QFileDialog>
#include <QLabel>
#include <QMessageBox>
#include <QPointer>

namespace {

// Builds a space-separated glob filter, for example {"conf", "zip"} gives "*.conf *.zip". An empty
// list gives an empty string.
QString suffixFilter(const QStringList& suffixes) {
    QStringList patterns;
    for (const QString& suffix : suffixes)
        patterns.append(QStringLiteral("*.") + suffix);
    return patterns.join(QLatin1Char(' '));
}

} // namespace

void MessageBoxAlertPresenter::presentAlert(const QString& title, const QString& message, QWidget* source,
                                            std::function<void()> presented,
                                            std::function<void()> dismissed) {
    QWidget* window = source ? source->window() : nullptr;
    auto* box = new QMessageBox(window);
    box->setTextFormat(Qt::PlainText);
    box->setText(title);
    box->setInformativeText(message);
    // Qt's message box gives only its main label the text format; every label shows plain text.
    for (QLabel* label : box->findChildren<QLabel*>())
        label->setTextFormat(Qt::PlainText);
    box->setStandardButtons(QMessageBox::Ok);
    box->setAttribute(Qt::WA_DeleteOnClose);
    // The box is the connection's context, so the connection ends when the box deletes itself on
    // close.
    QObject::connect(box, &QDialog::finished, box, [dismissed] {
        if (dismissed)
            dismissed();
    });
    if (presented)
        presented();
    // A visible window is raised and gets a window-modal sheet. With no window, or a hidden one,
    // the box is application-modal.
    if (window && window->isVisible()) {
        QApplication::setActiveWindow(window);
        window->raise();
        box->setWindowModality(Qt::WindowModal);
        box->open();
    } else {
        box->setWindowModality(Qt::ApplicationModal);
        box->open();
    }
}

void QtFileDialogs::openFiles(QWidget* parent, const QString& prompt, const QStringList& allowedSuffixes,
                              std::function<void(QStringList)> completion) {
    auto* dialog = new QFileDialog(parent ? parent->window() : nullptr);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setFileMode(QFileDialog::ExistingFiles);
    dialog->setAcceptMode(QFileDialog::AcceptOpen);
    dialog->setLabelText(QFileDialog::Accept, prompt);
    dialog->setNameFilter(suffixFilter(allowedSuffixes));
    QObject::connect(dialog, &QFileDialog::finished, dialog, [dialog, completion](int result) {
        // On cancel the completion receives an empty list, not whatever the dialog had selected.
        completion(result == QDialog::Accepted ? dialog->selectedFiles() : QStringList());
    });
    dialog->open();
}

void QtFileDialogs::saveFile(QWidget* parent, const SaveOptions& options,
                             std::function<void(std::optional<QString>)> completion) {
    auto* dialog = new QFileDialog(parent ? parent->window() : nullptr);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setAcceptMode(QFileDialog::AcceptSave);
    dialog->setLabelText(QFileDialog::Accept, options.prompt);
    dialog->setLabelText(QFileDialog::FileName, options.nameFieldLabel);
    dialog->selectFile(options.suggestedName);
    if (!options.allowedSuffixes.isEmpty()) {
        dialog->setNameFilter(suffixFilter(options.allowedSuffixes));
        // Appends the first suffix to a name typed without one, so "home" becomes "home.conf" for
        // {"conf"}.
        dialog->setDefaultSuffix(options.allowedSuffixes.first());
    }
    QObject::connect(dialog, &QFileDialog::finished, dialog, [dialog, completion](int result) {
        const QStringList files = dialog->selectedFiles();
        // An accepted dialog with no selected file also completes with nothing.
        if (result == QDialog::Accepted && !files.isEmpty())
            completion(files.first());
        else
            completion(std::nullopt);
    });
    dialog->open();
}

ManagerServices ManagerServices::system() {
    ManagerServices services;
    services.alerts = std::make_shared<MessageBoxAlertPresenter>();
    services.fileDialogs = std::make_shared<QtFileDialogs>();
    services.ownerAuth = std::make_shared<platform::PamDeviceOwnerAuth>(PasswordDialog::prompt);
    services.wifi = std::make_shared<platform::NetworkManagerWifiInfo>();
    return services;
}

void confirmPrivateDataAccess(platform::DeviceOwnerAuth& auth, const QString& reason, QObject* context,
                              std::function<void()> action) {
    auth.authenticate(
        reason, [context = QPointer<QObject>(context), action](platform::DeviceOwnerAuth::Outcome outcome) {
            // Any outcome other than refused runs the action, but only while the context object is
            // still alive.
            if (!context || outcome == platform::DeviceOwnerAuth::Outcome::refused)
                return;
            action();
        });
}
