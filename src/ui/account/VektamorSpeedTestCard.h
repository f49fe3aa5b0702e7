#pragma once

#include "app/SpeedTestMath.h"
#include "app/TaskHandle.h"
#include "app/VektamorSpeedTest.h"
#include "tunnel/TunnelStatus.h"

#include <QPointer>
#include <QWidget>
#include <optional>
#include <vector>

class QAbstractButton;
class QLabel;
class QPushButton;
class QVBoxLayout;
class VektamorStore;

// What the card shows: pure functions of the status and the last result.
namespace speedcard {

struct Row {
    QString label; // translated
    QString value;
    bool operator==(const Row&) const = default;
};

QString hint(TunnelStatus status);
// The result rows: latency, jitter, download, upload, and the test server when it is known.
std::vector<Row> rows(const VektamorSpeedResult& result);
QString buttonText(bool running);

} // namespace speedcard

// The speed-test card of the Advanced tab. A run belongs to the card on screen: hiding or
// destroying the card stops it and its requests at once, and only one card runs a test at a time
// (starting one stops any other), so two tests never share the link.
class VektamorSpeedTestCard : public QWidget {
    Q_OBJECT
public:
    explicit VektamorSpeedTestCard(VektamorStore& store, VektamorSpeedTest::Options options = {},
                                   QWidget* parent = nullptr);
    ~VektamorSpeedTestCard() override;

    bool running() const { return m_engine != nullptr; }
    const std::optional<VektamorSpeedResult>& result() const { return m_result; }
    // The length of the download and upload phases (8 s unless a test shortens it).
    void setPhaseSeconds(double seconds) { m_seconds = seconds; }

    void startRun();
    void stopRun();

signals:
    void runFinished();

protected:
    void hideEvent(QHideEvent* event) override;

private:
    void refresh();
    void retranslate();

    VektamorStore& m_store;
    VektamorSpeedTest::Options m_options;
    double m_seconds = 8.0;
    QPointer<VektamorSpeedTest> m_engine;
    TaskPointer m_runTask;
    std::optional<VektamorSpeedResult> m_result;
    std::vector<speedcard::Row> m_shownRows;
    QLabel* m_title = nullptr;
    QLabel* m_hint = nullptr;
    QVBoxLayout* m_rows = nullptr;
    QAbstractButton* m_button = nullptr;
    QWidget* m_spinner = nullptr;
};
