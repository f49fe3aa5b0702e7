/*
 * Gives widget tests a fixture built on TunnelTest that fixes the style and font and fills a
 * ManagerServices bundle. The bundle's alert, file-dialog, owner-auth and Wi-Fi members point at
 * fixture-owned objects the test can script and inspect. Alerts are recorded, and both of their
 * callbacks run before presentAlert returns. File dialogs answer from queues and record every
 * request. Tests call track() before building widgets that use the tracker. Teardown closes all
 * top-level widgets and releases the tracker before the base fixture tears down.
 */
#pragma once

#include "tunnel/TunnelTestSupport.h"

#include "tunnel/TunnelsTracker.h"
#include "ui/manager/ManagerServices.h"

#include <QApplication>
#include <QFont>
#include <QList>
#include <QStringList>
#include <QStyle>
#include <QStyleFactory>
#include <QWidget>
#include <deque>

namespace widgettest {

using namespace tunneltest;

// Alerts as the widgets present them.
class RecordingAlertPresenter : public AlertPresenter {
public:
    // source is kept as passed and is not owned by the record.
    struct Alert {
        QString title;
        QString message;
        QWidget* source;
    };
    // Runs presented and then dismissed before returning, so code waiting for an alert to be
    // dismissed continues within the same call.
    void presentAlert(const QString& title, const QString& message, QWidget* source,
                      std::function<void()> presented, std::function<void()> dismissed) override {
        alerts.append({title, message, source});
        if (presented)
            presented();
        if (dismissed)
            dismissed();
    }
    QStringList titles() const {
        QStringList out;
        for (const Alert& alert : alerts)
            out.append(alert.title);
        return out;
    }
    QList<Alert> alerts;
};

// Open and save panels answered from queues; an empty queue answers as a cancel.
class ScriptedFileDialogs : public FileDialogs {
public:
    // Records the prompt and overwrites the suffix list with the latest one. Pops the next answer,
    // or hands back an empty list when the queue is empty, and completes before returning.
    void openFiles(QWidget*, const QString& prompt, const QStringList& suffixes,
                   std::function<void(QStringList)> completion) override {
        openPrompts.append(prompt);
        openSuffixes = suffixes;
        QStringList answer;
        if (!openAnswers.empty()) {
            answer = openAnswers.front();
            openAnswers.pop_front();
        }
        completion(answer);
    }
    // A queued nullopt and an empty queue both complete with nullopt, which the caller sees as a
    // cancel.
    void saveFile(QWidget*, const SaveOptions& options,
                  std::function<void(std::optional<QString>)> completion) override {
        saveRequests.append(options);
        std::optional<QString> answer;
        if (!saveAnswers.empty()) {
            answer = saveAnswers.front();
            saveAnswers.pop_front();
        }
        completion(answer);
    }
    std::deque<QStringList> openAnswers;
    std::deque<std::optional<QString>> saveAnswers;
    QStringList openPrompts;
    QStringList openSuffixes;
    QList<SaveOptions> saveRequests;
};

// A fixed look, so the widgets render the same everywhere.
// The manager's tunnel names in its order.
inline QStringList managerNames(const TunnelsManager& manager) {
    QStringList names;
    for (TunnelContainer* tunnel : manager.tunnels())
        names.append(tunnel->name());
    return names;
}

// The static flag means only the first call sets the style, font and palette; later calls,
// including each SetUp, return at once.
inline void useFixedLook() {
    static bool done = false;
    if (done)
        return;
    done = true;
    QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPixelSize(12);
    font.setHintingPreference(QFont::PreferNoHinting);
    QApplication::setFont(font);
    QApplication::setPalette(QApplication::style()->standardPalette());
}

// The scripted VPN backend and recorders for every seam of the window.
class WidgetTest : public TunnelTest {
protected:
    // The service members share the fixture's objects, so tests inspect the very instances the
    // widgets call.
    void SetUp() override {
        TunnelTest::SetUp();
        useFixedLook();
        services.alerts = alerts;
        services.fileDialogs = files;
        services.ownerAuth = auth;
        services.wifi = wifi;
    }
    // Widgets are closed and pending events are given time to run before the tracker and base
    // fixture go away.
    void TearDown() override {
        for (QWidget* widget : QApplication::topLevelWidgets())
            widget->close();
        settle(5);
        tracker.reset();
        TunnelTest::TearDown();
    }
    // Needs the manager loaded first, since the tracker is created over manager.get().
    void track() { tracker = TunnelsTracker::create(manager.get()); }

    std::shared_ptr<RecordingAlertPresenter> alerts = std::make_shared<RecordingAlertPresenter>();
    std::shared_ptr<ScriptedFileDialogs> files = std::make_shared<ScriptedFileDialogs>();
    std::shared_ptr<platform::ScriptedDeviceOwnerAuth> auth =
        std::make_shared<platform::ScriptedDeviceOwnerAuth>();
    std::shared_ptr<platform::FixedWifiInfo> wifi = std::make_shared<platform::FixedWifiInfo>(
        QStringList{QStringLiteral("Home"), QStringLiteral("Office")});
    ManagerServices services;
    std::shared_ptr<TunnelsTracker> tracker;
};

} // namespace widgettest
