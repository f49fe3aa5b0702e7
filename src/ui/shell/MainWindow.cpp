#include "ui/shell/MainWindow.h"

#include "platform/UserDefaults.h"
#include "ui/common/Palette.h"
#include "ui/shell/StartupMarks.h"

#include <QCloseEvent>
#include <QPalette>
#include <QPixmapCache>
#include <QTimer>
#include <malloc.h>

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
    startupmarks::markAfterFirstPaint(this, "paint");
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
    // With the window closed the application may run for days: the pictures drawn for it, and the
    // heap its screens let go, are given back once the hiding is done.
    QTimer::singleShot(0, this, [this] {
        if (isVisible())
            return;
        QPixmapCache::clear();
        malloc_trim(0);
        startupmarks::mark("hidden");
    });
}

void MainWindow::saveFrame() const {
    platform::UserDefaults::standard().setValue(QLatin1String(frameKey), saveGeometry());
}

void MainWindow::restoreFrame() {
    const QVariant stored = platform::UserDefaults::standard().value(QLatin1String(frameKey));
    if (stored.typeId() == QMetaType::QByteArray)
        restoreGeometry(stored.toByteArray());
}
