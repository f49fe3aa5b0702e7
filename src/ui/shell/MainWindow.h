#pragma once

#include <QMainWindow>
#include <functional>
#include <optional>

// The main window: "Vektamor", dark, 460 by 820 (at least 420 by 640), its frame kept across runs.
// Closing only hides it; whether a close goes ahead is the application's decision.
//
// Its shortcuts act once per key stroke: a key held down repeats its press, and its repeats run no
// shortcut. A window that takes the focus while a key stroke made for another window is still down
// (Ctrl+W held in the window before it, or left down by a window that went away during the stroke)
// gets only those repeats, and must not close at once.
class MainWindow final : public QMainWindow {
    Q_OBJECT
public:
    static constexpr auto frameKey = "VektamorWindowFrame";

    explicit MainWindow(std::function<bool()> shouldClose, QWidget* parent = nullptr);

    // Hides the window without asking.
    void closeDirectly();
    // Stores the frame under frameKey.
    void saveFrame() const;

    bool eventFilter(QObject* watched, QEvent* event) override;

protected:
    void closeEvent(QCloseEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void restoreFrame();

    // A key's release, as the display reported it.
    struct KeyRelease {
        quint32 scanCode = 0;
        quint64 timestamp = 0;
    };

    std::function<bool()> m_shouldClose;
    bool m_closingDirectly = false;
    std::optional<KeyRelease> m_lastKeyRelease;
};
