#include "ui/shell/AlertPresenter.h"

#include "config/Translate.h"
#include "ui/common/Palette.h"
#include "ui/shell/StatusIcons.h"

#include <QAbstractButton>
#include <QLabel>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>

int MessageBoxAlertPresenter::run(const ShellAlert& alert) {
    QMessageBox box(alert.window);
    box.setWindowTitle(alert.about ? alert.title : QStringLiteral("Vektamor"));
    box.setWindowModality(alert.window ? Qt::WindowModal : Qt::ApplicationModal);
    // Dark like the window, also when the alert stands alone.
    useDarkAppearance(&box);
    box.setTextFormat(Qt::PlainText);
    box.setText(alert.about ? QStringLiteral("Vektamor") : alert.title);
    box.setInformativeText(alert.message);
    // Informative text would be read as rich text when it looks like markup; error texts come
    // from outside, so it is pinned to plain text.
    if (auto* informative = box.findChild<QLabel*>(QStringLiteral("qt_msgbox_informativelabel")))
        informative->setTextFormat(Qt::PlainText);
    if (alert.about)
        box.setIconPixmap(statusIcon(StatusIconKind::full).pixmap(64, 64));
    else
        box.setIcon(QMessageBox::Warning);
    const QStringList titles =
        alert.buttons.isEmpty() ? QStringList{translate(QStringLiteral("OK"))} : alert.buttons;
    QList<QAbstractButton*> buttons;
    for (qsizetype i = 0; i < titles.size(); ++i)
        buttons.append(box.addButton(titles[i], i == 0 ? QMessageBox::AcceptRole : QMessageBox::RejectRole));
    box.setDefaultButton(qobject_cast<QPushButton*>(buttons.value(0)));
    box.exec();
    return static_cast<int>(buttons.indexOf(box.clickedButton()));
}
