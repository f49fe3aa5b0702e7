#include "ui/shell/AlertPresenter.h"

#include "config/Theme.h"

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QPalette>
#include <QTimer>
#include <QWidget>
#include <gtest/gtest.h>
#include <memory>

namespace {

// What the running message box looked like; it is answered with its last button.
struct SeenAlert {
    bool shown = false;
    QColor window;
    QColor text;
};

// Runs `alert` through the message boxes, looks at the box once it is up and answers it.
SeenAlert runAndLook(const ShellAlert& alert, int& chosen) {
    SeenAlert seen;
    QTimer look;
    look.setInterval(5);
    int tries = 0;
    QObject::connect(&look, &QTimer::timeout, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box) {
            // Failsafe: a box that never comes up must not hang the test.
            if (++tries > 2000)
                look.stop();
            return;
        }
        look.stop();
        seen.shown = true;
        seen.window = box->palette().color(QPalette::Window);
        seen.text = box->palette().color(QPalette::WindowText);
        box->buttons().constLast()->click();
    });
    look.start();
    chosen = MessageBoxAlertPresenter().run(alert);
    return seen;
}

// Alerts stand on the application's dark appearance whether they belong to a window or to no
// window at all (the ones shown before the window or while it is closed).
TEST(MessageBoxAlerts, AreDrawnDarkWithAndWithoutAWindow) {
    for (const bool onWindow : {true, false}) {
        SCOPED_TRACE(onWindow ? "on a window" : "alone");
        std::unique_ptr<QWidget> window;
        ShellAlert alert(QStringLiteral("Quit Vektamor?"), QStringLiteral("The VPN stays on."),
                         {QStringLiteral("Quit"), QStringLiteral("Cancel")});
        if (onWindow) {
            window = std::make_unique<QWidget>();
            window->show();
            alert.window = window.get();
        }
        int chosen = -2;
        const SeenAlert seen = runAndLook(alert, chosen);
        ASSERT_TRUE(seen.shown);
        EXPECT_EQ(seen.window, Theme::background());
        EXPECT_EQ(seen.text, Theme::text());
        EXPECT_EQ(chosen, 1);
    }
}

} // namespace
