#pragma once

#include <QMainWindow>
#include <functional>

// The main window: "Vektamor", dark, 460 by 820 (at least 420 by 640), its frame kept across runs.
// Closing only hides it; whether a close goes ahead is the application's decision.
class MainWindow final : public QMainWindow {
    Q_OBJECT
public:
    static constexpr auto frameKey = "VektamorWindowFrame";

    explicit MainWindow(std::function<bool()> shouldClose, QWidget* parent = nullptr);

    // Hides the window without asking.
    void closeDirectly();
    // Stores the frame under frameKey.
    void saveFrame() const;

protected:
    void closeEvent(QCloseEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void restoreFrame();

    std::function<bool()> m_shouldClose;
    bool m_closingDirectly = false;
};
