#pragma once

#include <QString>
#include <QStringList>

class QWidget;

// One alert of the application: a message, its informative text and its buttons.
struct ShellAlert {
    ShellAlert() = default;
    ShellAlert(QString title, QString message, QStringList buttons = {})
        : title(std::move(title)), message(std::move(message)), buttons(std::move(buttons)) {}

    QString title;
    QString message;
    // First to last; empty: one "OK".
    QStringList buttons;
    // Shown window-modal on this window when given, else application-modal.
    QWidget* window = nullptr;
    // The About panel: the application's icon instead of a warning.
    bool about = false;
};

// Shows the application's alerts. Tests install a recorder that answers from a script.
class AlertPresenter {
public:
    virtual ~AlertPresenter() = default;
    // Runs the alert until it is answered; the index of the button chosen, or -1 when it was
    // dismissed without one.
    virtual int run(const ShellAlert& alert) = 0;
};

// Message boxes that show every text as plain text.
class MessageBoxAlertPresenter final : public AlertPresenter {
public:
    int run(const ShellAlert& alert) override;
};
