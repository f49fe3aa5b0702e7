#pragma once

#include <QDialog>
#include <functional>

class QLabel;
class QPushButton;

// The sheet that asks before tunnels are removed. Delete does not close it: it stays up, both
// buttons disabled, until the removal calls the completion it was handed.
class DeleteTunnelsConfirmation : public QDialog {
    Q_OBJECT
public:
    explicit DeleteTunnelsConfirmation(QWidget* parent = nullptr);

    void setMessageText(const QString& text);
    void setInformativeText(const QString& text);
    QString messageText() const;
    QPushButton* deleteButton() const { return m_delete; }
    QPushButton* cancelButton() const { return m_cancel; }
    bool isDeleting() const { return m_isDeleting; }

    std::function<void(std::function<void()> completion)> onDeleteClicked;

    void deleteClicked();
    void reject() override;

private:
    QLabel* m_message;
    QLabel* m_info;
    QPushButton* m_delete;
    QPushButton* m_cancel;
    bool m_isDeleting = false;
};
