// Pictures of each card with typical data and with none, at a fixed clock and font, compared
// with the stored ones within a small tolerance. Set VK_UPDATE_GOLDENS=1 to write them anew (only
// on purpose, after a look at the new pictures).
#include "config/Theme.h"
#include "ui/home/cards/ModeCard.h"
#include "ui/home/cards/ReadoutStrip.h"
#include "ui/home/cards/RouteBar.h"
#include "ui/home/cards/ServersSheet.h"
#include "ui/home/cards/SessionMonitorCard.h"
#include "ui/home_cards/CardsStoreFixture.h"
#include "ui/home_cards/CardsTestSupport.h"

#include <QDir>
#include <QImage>
#include <QVBoxLayout>

namespace {

using cardstest::node;

// Lays the card out at the dashboard's width on the window background and takes its picture.
QImage picture(QWidget* card, int width = 420) {
    // The host paints the theme background under the card, so the picture shows the card on the
    // colour it sits on in the dashboard.
    QWidget host;
    QPalette colours = host.palette();
    colours.setColor(QPalette::Window, Theme::background());
    host.setPalette(colours);
    host.setAutoFillBackground(true);
    auto* layout = new QVBoxLayout(&host);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(card);
    layout->addStretch();
    // The host is far taller than any card here, and the stretch below keeps the card at its own
    // height at the top, so the grab takes just the card's rows.
    host.resize(width, 1200);
    host.show();
    // activate() and processEvents() let the layout and any posted resize and paint events run
    // before the grab.
    layout->activate();
    QCoreApplication::processEvents();
    // Both pictures are compared as RGB32, so samePicture can read each scan line as QRgb values.
    const QImage image = host.grab(QRect(QPoint(0, 0), QSize(width, card->height())))
                             .toImage()
                             .convertToFormat(QImage::Format_RGB32);
    // host is a stack object and would delete its children when it goes out of scope. Detaching
    // the card first keeps the caller's own card from being deleted twice.
    card->setParent(nullptr); // the caller owns it
    return image;
}

// Pictures match when at most 0.5 % of pixels differ by more than 24 in a channel (anti-aliasing
// may vary between builds of the rasteriser, layout and colours may not).
bool samePicture(const QImage& a, const QImage& b, QString& why) {
    // A size mismatch fails at once with both sizes in why, because rows of different widths
    // cannot be compared pixel by pixel.
    if (a.size() != b.size()) {
        why = QStringLiteral("size %1x%2, stored %3x%4")
                  .arg(a.width())
                  .arg(a.height())
                  .arg(b.width())
                  .arg(b.height());
        return false;
    }
    qint64 differing = 0;
    for (int y = 0; y < a.height(); ++y) {
        const auto* left = reinterpret_cast<const QRgb*>(a.constScanLine(y));
        const auto* right = reinterpret_cast<const QRgb*>(b.constScanLine(y));
        for (int x = 0; x < a.width(); ++x) {
            // The largest of the three channel differences decides for each pixel; alpha is not
            // compared.
            const int d = std::max({std::abs(qRed(left[x]) - qRed(right[x])),
                                    std::abs(qGreen(left[x]) - qGreen(right[x])),
                                    std::abs(qBlue(left[x]) - qBlue(right[x]))});
            differing += d > 24 ? 1 : 0;
        }
    }
    // width × height / 200 is the 0.5 % allowance in 64-bit arithmetic: a 420×300 picture has
    // 126000 pixels and allows 630.
    const qint64 allowed = qint64(a.width()) * a.height() / 200;
    why = QStringLiteral("%1 pixels differ, %2 allowed").arg(differing).arg(allowed);
    return differing <= allowed;
}

// With VK_UPDATE_GOLDENS=1 it only writes the picture and checks nothing. Otherwise a missing
// stored file stops the test, and a mismatch also writes <name>-actual.png to the temp directory
// for comparison.
void expectGolden(QWidget* card, const QString& name, int width = 420) {
    const QImage image = picture(card, width);
    // VK_CARDS_GOLDEN_DIR must be a string literal, because it is joined to "/" by literal
    // concatenation.
    const QString path = QStringLiteral(VK_CARDS_GOLDEN_DIR "/") + name + QStringLiteral(".png");
    if (qEnvironmentVariableIntValue("VK_UPDATE_GOLDENS") == 1) {
        QDir().mkpath(QStringLiteral(VK_CARDS_GOLDEN_DIR));
        ASSERT_TRUE(image.save(path)) << path.toStdString();
        return;
    }
    const QImage stored(path);
    ASSERT_FALSE(stored.isNull()) << "no stored picture " << path.toStdString();
    QString why;
    // The stored PNG may load in another pixel format, so it is converted to the same RGB32 as the
    // fresh picture.
    const bool same = samePicture(image, stored.convertToFormat(QImage::Format_RGB32), why);
    EXPECT_TRUE(same) << name.toStdString() << ": " << why.toStdString();
    if (!same)
        image.save(QDir::tempPath() + QStringLiteral("/") + name + QStringLiteral("-actual.png"));
}

// Adds two data sets on the fixture's store; each test pictures a card on the empty store first,
// then builds a second card after calling one of them.
class CardGoldens : public CardsStoreTest {
protected:
    // Five nodes, of which only three have latencies; Helsinki and Stockholm have none, and one
    // name is deliberately long.
    void typicalRoutes() {
        m_store->setNodes({node("de", "Frankfurt 1"), node("ee", "Tallinn"), node("lv", "Riga"),
                           node("fi", "Helsinki with a very long server name"), node("se", "Stockholm")});
        m_store->setRouteLatencies({{"ee", 14}, {"lv", 38}, {"de", 112}});
    }
    void typicalLink() {
        std::vector<std::optional<double>> latencies;
        // 120 samples between 30 and 69 ms. Indices with i % 37 == 20 (20, 57 and 94) are left
        // empty as missed samples.
        for (int i = 0; i < 120; ++i)
            latencies.push_back(i % 37 == 20 ? std::nullopt : std::optional<double>(30 + (i * 7) % 40));
        m_store->setSamples(cardstest::samples(latencies));
        // 470 of 480 checks answered.
        m_store->setChecksTotal(480);
        m_store->setChecksAnswered(470);
        m_store->setReconnects(1);
        m_store->setRxRate(256 * 1024);
        m_store->setTxRate(48 * 1024);
        m_store->setRxBytes(quint64(734) * 1024 * 1024);
        m_store->setTxBytes(quint64(58) * 1024 * 1024);
        m_store->setCurrentNode(node("ee", "Tallinn"));
        m_store->setConnectionModeValue("gaming");
        VektamorDayHistory day;
        const double now = double(cardstest::fixedNow().toSecsSinceEpoch());
        // Up to 96 quarter-hour buckets. After each i with i % 11 == 5 the loop steps by 3, so 5
        // jumps to 8 and 16 to 19, leaving gaps in the day.
        for (int i = 0; i < 96; i += (i % 11 == 5 ? 3 : 1)) {
            // Starts are aligned to 900-second boundaries from one day before the fixed clock, so
            // bucket i begins 15·i minutes into that day.
            const double start = std::floor((now - 86400) / 900) * 900 + 900 * i;
            day.buckets.push_back(
                {start, 20.0 + i % 9, 45.0 + (i * 13) % 60, (33.0 + i % 9) * 10, 10, i % 17 == 3 ? 2 : 0});
        }
        m_store->setDayHistory(day);
    }
};

TEST_F(CardGoldens, RouteBar) {
    RouteBar empty(*m_store);
    expectGolden(&empty, "route-bar-empty");
    typicalRoutes();
    RouteBar bar(*m_store);
    expectGolden(&bar, "route-bar");
}

// The picture takes the card's own height, so each sheet gets a fixed height and a 460-pixel
// width.
TEST_F(CardGoldens, ServersSheet) {
    ServersSheet empty(*m_store, {});
    empty.setFixedHeight(360);
    expectGolden(&empty, "servers-sheet-empty", 460);
    typicalRoutes();
    m_store->setSelectedNodeId(QStringLiteral("lv"));
    ServersSheet sheet(*m_store, {});
    sheet.setFixedHeight(480);
    expectGolden(&sheet, "servers-sheet", 460);
}

// The filled card adds a selectable mode list, a message and pelorin routing on top of the gaming
// mode.
TEST_F(CardGoldens, ModeCard) {
    ModeCard empty(*m_store);
    expectGolden(&empty, "mode-card-empty");
    m_store->setConnectionModeValue("gaming");
    m_store->setConnectionModeSelectable({"dpi", "gaming"});
    m_store->setConnectionModeMessage(QStringLiteral("Gaming is on for this account."));
    m_store->setPelorinRouting(true);
    ModeCard card(*m_store);
    expectGolden(&card, "mode-card");
}

TEST_F(CardGoldens, ReadoutStrip) {
    ReadoutStrip empty(*m_store);
    expectGolden(&empty, "readout-strip-empty");
    typicalLink();
    ReadoutStrip strip(*m_store);
    expectGolden(&strip, "readout-strip");
}

TEST_F(CardGoldens, SessionMonitor) {
    SessionMonitorCard empty(*m_store);
    expectGolden(&empty, "session-monitor-empty");
    typicalLink();
    SessionMonitorCard card(*m_store);
    expectGolden(&card, "session-monitor");
    // The same card is pictured again after switching to the day range, so this checks that the
    // switch redraws without rebuilding the card.
    card.setRange(ChartRange::d1);
    expectGolden(&card, "session-monitor-day");
}

} // namespace
