#include "ui/shell/MainWindow.h"

#include "platform/UserDefaults.h"
#include "ui/common/Palette.h"
#include "ui/shell/StartupMarks.h"

#include <QCloseEvent>
#include <QKeyEvent>
#include <QPalette>
#include <QPixmapCache>
#include <QTimer>
#include <QWindow>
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

void MainWindow::showEvent(QShowEvent* event) {
    // Key events reach the native window first, before any widget or shortcut sees them. Watching
    // it twice is watching it once.
    if (QWindow* native = windowHandle())
        native->installEventFilter(this);
    QMainWindow::showEvent(event);
}

bool MainWindow::eventFilter(QObject* watched, QEvent* event) {
    if (watched != windowHandle())
        return QMainWindow::eventFilter(watched, event);
    if (event->type() == QEvent::KeyRelease) {
        // Only a key the display names, at a time the display gives: events made up in the
        // program have neither.
        const auto* key = static_cast<const QKeyEvent*>(event);
        if (key->nativeScanCode() != 0 && key->timestamp() != 0)
            m_lastKeyRelease = KeyRelease{key->nativeScanCode(), key->timestamp()};
    } else if (event->type() == QEvent::ShortcutOverride) {
        // The display repeats a held key as a release and a press with the same time. The press
        // is marked as a repeat only when its release was read together with it, which a busy
        // process may miss: the two times tell it too.
        const auto* key = static_cast<const QKeyEvent*>(event);
        const bool repeat =
            key->isAutoRepeat() || (m_lastKeyRelease && m_lastKeyRelease->scanCode == key->nativeScanCode() &&
                                    m_lastKeyRelease->timestamp == key->timestamp());
        if (repeat) {
            // Taken as the window's own key: it goes on as a plain key press, not a shortcut.
            event->accept();
            return true;
        }
    }
    return QMainWindow::eventFilter(watched, event);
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
