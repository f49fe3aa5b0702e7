#include "ShellTestSupport.h"

#include "ui/shell/MainWindow.h"

#include <QKeyEvent>
#include <QTest>
#include <QWindow>
#include <optional>

namespace {

// Before Qt runs a shortcut for a key press it asks the window whether the window takes the press
// itself (a shortcut override, accepted by whoever takes it): the main window takes a held key's
// repeats, so that they run none of its shortcuts (Close Window's Ctrl+W among them).
class MainWindowKeysTest : public ShellTest {};

// A key as the display reports it: its scan code, and the display's time in ms.
struct DisplayKey {
    quint32 scanCode = 0;
    ulong time = 0;
};

constexpr quint32 wKey = 25;
constexpr quint32 controlKey = 37;

TEST_F(MainWindowKeysTest, AHeldKeysRepeatsRunNoShortcutAFreshStrokeDoes) {
    struct Stroke {
        const char* name;
        std::optional<DisplayKey> releasedBefore; // the window's last key release before the press
        DisplayKey press;
        bool markedRepeat; // as the display's reader marks it
        bool runsShortcut;
    };
    const Stroke strokes[] = {
        {"a fresh press", std::nullopt, {wKey, 5000}, false, true},
        {"a repeat marked as one", std::nullopt, {wKey, 5000}, true, false},
        // The display repeats a held key as its release and a press at the same time; a busy
        // reader may hand over the release before the press has come, and mark neither.
        {"a repeat read apart from its release", DisplayKey{wKey, 5000}, {wKey, 5000}, false, false},
        {"a new stroke after the key was let go", DisplayKey{wKey, 5000}, {wKey, 5090}, false, true},
        {"another key let go at the same time", DisplayKey{controlKey, 5000}, {wKey, 5000}, false, true},
        // Events the program makes itself (tests, input methods) carry no key or time.
        {"after a release without a key or time", DisplayKey{0, 0}, {0, 0}, false, true},
    };
    for (const Stroke& stroke : strokes) {
        SCOPED_TRACE(stroke.name);
        MainWindow window([] { return true; });
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
        QWindow* native = window.windowHandle();
        ASSERT_NE(native, nullptr);
        if (stroke.releasedBefore) {
            QKeyEvent release(QEvent::KeyRelease, Qt::Key_W, Qt::ControlModifier,
                              stroke.releasedBefore->scanCode, 0, 0);
            release.setTimestamp(stroke.releasedBefore->time);
            QCoreApplication::sendEvent(native, &release);
        }
        QKeyEvent press(QEvent::ShortcutOverride, Qt::Key_W, Qt::ControlModifier, stroke.press.scanCode, 0, 0,
                        QString(), stroke.markedRepeat);
        press.setTimestamp(stroke.press.time);
        press.setAccepted(false);
        QCoreApplication::sendEvent(native, &press);
        EXPECT_EQ(!press.isAccepted(), stroke.runsShortcut);
    }
}

} // namespace
