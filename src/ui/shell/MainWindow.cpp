#include "ui/shell/MainWindow.h"

#include "platform/UserDefaults.h"
#include "ui/common/Palette.h"

#include <QCloseEvent>
#include <QPalette>

MainWindow::MainWindow(std::function<bool()> shouldClose, QWidget* parent)
    : QMainWindow(parent), m_shouldClose(std::move(shouldClose)) {
    setObjectName(QStringLiteral("VektamorWindow"));
    setWindowTitle(QStringLiteral("Vektamor"));
    // The window's background is the product's own dark colour; the screens' dark appearance passes
    // on to the alerts and sheets opened over it.
    useDarkAppearance(this);
    QPalette dark = palette();
    dark.setColor(QPalette::Window, QColor(6, 10, 18));
    setPalette(dark);
    setAutoFillBackground(true);
    setMinimumSize(420, 640);
    resize(460, 820);
    restoreFrame();
}

void MainWindow::closeDirectly() {
    m_closingDirectly = true;
    close();
    m_closingDirectly = false;
}

void MainWindow::closeEvent(QCloseEvent* event) {
    if (m_closingDirectly || !m_shouldClose || m_shouldClose())
        event->accept();
    else
        event->ignore();
}

void MainWindow::hideEvent(QHideEvent* event) {
    saveFrame();
    QMainWindow::hideEvent(event);
}

void MainWindow::saveFrame() const {
    platform::UserDefaults::standard().setValue(QLatin1String(frameKey), saveGeometry());
}

void MainWindow::restoreFrame() {
    const QVariant stored = platform::UserDefaults::standard().value(QLatin1String(frameKey));
    if (stored.typeId() == QMetaType::QByteArray)
        restoreGeometry(stored.toByteArray());
}
