#include "ui/shell/MainWindow.h"

#include "config/Theme.h"
#include "platform/UserDefaults.h"

#include <QCloseEvent>
#include <QPalette>

MainWindow::MainWindow(std::function<bool()> shouldClose, QWidget* parent)
    : QMainWindow(parent), m_shouldClose(std::move(shouldClose)) {
    setObjectName(QStringLiteral("VektamorWindow"));
    setWindowTitle(QStringLiteral("Vektamor"));
    QPalette dark = palette();
    dark.setColor(QPalette::Window, QColor(6, 10, 18));
    dark.setColor(QPalette::Base, Theme::raised());
    dark.setColor(QPalette::AlternateBase, Theme::cardFill());
    dark.setColor(QPalette::Button, Theme::raised());
    dark.setColor(QPalette::WindowText, Theme::text());
    dark.setColor(QPalette::Text, Theme::text());
    dark.setColor(QPalette::ButtonText, Theme::text());
    dark.setColor(QPalette::PlaceholderText, Theme::textDim());
    dark.setColor(QPalette::Highlight, Theme::blue());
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
