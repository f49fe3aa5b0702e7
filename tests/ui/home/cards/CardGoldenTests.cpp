// Pictures of each card with typical data and with none, and of both dashboard screens with every
// card, at a fixed clock and font, compared with the stored ones within a small tolerance.
#include "app/StoreTestDoor.h"
#include "config/Theme.h"
#include "ui/home/GoldenImage.h"
#include "ui/home/VektamorDashboard.h"
#include "ui/home/cards/CardBlocks.h"
#include "ui/home/cards/CardsStoreFixture.h"
#include "ui/home/cards/CardsTestSupport.h"
#include "ui/home/cards/ModeCard.h"
#include "ui/home/cards/ReadoutStrip.h"
#include "ui/home/cards/RouteBar.h"
#include "ui/home/cards/ServersSheet.h"
#include "ui/home/cards/SessionMonitorCard.h"

#include <QImage>
#include <QScrollBar>
#include <QVBoxLayout>

namespace {

using cardstest::node;

// Lays the card out at the dashboard's width on the window background and takes its picture.
QImage picture(QWidget* card, int width = 420) {
    // The host paints the window background behind the card. The trailing stretch lets the card
    // keep its preferred height inside the tall host.
    QWidget host;
    QPalette colours = host.palette();
    colours.setColor(QPalette::Window, Theme::background());
    host.setPalette(colours);
    host.setAutoFillBackground(true);
    auto* layout = new QVBoxLayout(&host);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(card);
    layout->addStretch();
    host.resize(width, 1200);
    host.show();
    // Layout and queued events are flushed so the card has its final geometry before the grab.
    layout->activate();
    QCoreApplication::processEvents();
    // Only the card's own height is grabbed, then converted to a fixed format before comparison.
    const QImage image = host.grab(QRect(QPoint(0, 0), QSize(width, card->height())))
                             .toImage()
                             .convertToFormat(QImage::Format_RGB32);
    // Without this, destroying the host at return would also delete a card that the tests declare
    // on the stack.
    card->setParent(nullptr); // the caller owns it
    return image;
}

void expectCardGolden(QWidget* card, const QString& name, int width = 420) {
    hometest::expectGolden(picture(card, width), name);
}

class CardGoldens : public CardsStoreTest {
protected:
    void typicalRoutes() {
        // Five servers, one of them with a long name, and latencies for only three of them.
        door(m_store).setNodes({node("de", "Frankfurt 1"), node("ee", "Tallinn"), node("lv", "Riga"),
                                node("fi", "Helsinki with a very long server name"),
                                node("se", "Stockholm")});
        door(m_store).setRouteLatencies({{"ee", 14}, {"lv", 38}, {"de", 112}});
    }
    void typicalLink() {
        std::vector<std::optional<double>> latencies;
        // 120 samples between 30 and 69. Indexes 20, 57 and 94 (i % 37 == 20) are left missing to
        // draw gaps.
        for (int i = 0; i < 120; ++i)
            latencies.push_back(i % 37 == 20 ? std::nullopt : std::optional<double>(30 + (i * 7) % 40));
        door(m_store).setSamples(cardstest::samples(latencies));
        // 470 of 480 checks answered.
        door(m_store).setChecksTotal(480);
        door(m_store).setChecksAnswered(470);
        door(m_store).setReconnects(1);
        door(m_store).setRxRate(256 * 1024);
        door(m_store).setTxRate(48 * 1024);
        door(m_store).setRxBytes(quint64(734) * 1024 * 1024);
        door(m_store).setTxBytes(quint64(58) * 1024 * 1024);
        door(m_store).setCurrentNode(node("ee", "Tallinn"));
        door(m_store).setConnectionModeValue("gaming");
        VektamorDayHistory day;
        const double now = double(cardstest::fixedNow().toSecsSinceEpoch());
        // Buckets are 900 s wide across the last day. The index usually steps by one, but after an
        // index with i % 11 == 5 it jumps by three, for example 5 to 8, which leaves gaps.
        for (int i = 0; i < 96; i += (i % 11 == 5 ? 3 : 1)) {
            // The start is floored to a multiple of 900 so bucket starts line up with the grid.
            const double start = std::floor((now - 86400) / 900) * 900 + 900 * i;
            day.buckets.push_back(
                {start, 20.0 + i % 9, 45.0 + (i * 13) % 60, (33.0 + i % 9) * 10, 10, i % 17 == 3 ? 2 : 0});
        }
        door(m_store).setDayHistory(day);
    }
};

TEST_F(CardGoldens, RouteBar) {
    // Each picture uses a card built after the data it should show has been set.
    RouteBar empty(*m_store);
    expectCardGolden(&empty, "route-bar-empty");
    typicalRoutes();
    RouteBar bar(*m_store);
    expectCardGolden(&bar, "route-bar");
}

TEST_F(CardGoldens, ServersSheet) {
    ServersSheet empty(*m_store, {});
    // The fixed height sets how much of the sheet the picture takes, since the grab uses the
    // card's height.
    empty.setFixedHeight(360);
    expectCardGolden(&empty, "servers-sheet-empty", 460);
    typicalRoutes();
    door(m_store).setSelectedNodeId(QStringLiteral("lv"));
    ServersSheet sheet(*m_store, {});
    sheet.setFixedHeight(480);
    expectCardGolden(&sheet, "servers-sheet", 460);
}

TEST_F(CardGoldens, ModeCard) {
    ModeCard empty(*m_store);
    expectCardGolden(&empty, "mode-card-empty");
    door(m_store).setConnectionModeValue("gaming");
    door(m_store).setConnectionModeSelectable({"dpi", "gaming"});
    door(m_store).setConnectionModeMessage(QStringLiteral("Gaming is on for this account."));
    // Turns routing on so the picture shows the switch on.
    m_store->choosePelorinRouting(true);
    ModeCard card(*m_store);
    expectCardGolden(&card, "mode-card");
}

TEST_F(CardGoldens, ReadoutStrip) {
    ReadoutStrip empty(*m_store);
    expectCardGolden(&empty, "readout-strip-empty");
    typicalLink();
    ReadoutStrip strip(*m_store);
    expectCardGolden(&strip, "readout-strip");
}

TEST_F(CardGoldens, SessionMonitor) {
    SessionMonitorCard empty(*m_store);
    expectCardGolden(&empty, "session-monitor-empty");
    typicalLink();
    SessionMonitorCard card(*m_store);
    expectCardGolden(&card, "session-monitor");
    // The same card is grabbed again after switching to the 24-hour range.
    card.setRange(ChartRange::d1);
    expectCardGolden(&card, "session-monitor-day");
}

// Every block of both screens.
BlockFactories everyBlock() {
    return cardBlockFactories();
}

// The whole scrolled content of the dashboard at the window's width.
QImage dashboardPicture(VektamorDashboard& dashboard) {
    // The root view's dark window colours, which the dashboard's texts are drawn for.
    QPalette colours = dashboard.palette();
    // Both Window and Base are set to the background colour.
    colours.setColor(QPalette::Window, Theme::background());
    colours.setColor(QPalette::Base, Theme::background());
    dashboard.setPalette(colours);
    // A still ring at the fixed clock.
    dashboard.ring()->setNow([] { return cardstest::fixedNow(); });
    dashboard.ring()->setReduceMotion(true);
    dashboard.resize(460, 900);
    dashboard.show();
    for (int i = 0; i < 3; ++i)
        QCoreApplication::processEvents();
    QWidget* content = dashboard.widget();
    // The content is resized to its full preferred height so everything below the 900-pixel
    // viewport is also rendered.
    content->resize(content->width(), content->sizeHint().height());
    QCoreApplication::processEvents();
    // On the window's background, which the root view paints behind the dashboard.
    QImage image(content->size(), QImage::Format_ARGB32);
    // Filled first because render draws only the widgets, not the window background behind them.
    image.fill(Theme::background());
    content->render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    return image;
}

TEST_F(CardGoldens, HomeDashboard) {
    typicalRoutes();
    door(m_store).setConnectionModeSelectable({"dpi", "gaming"});
    door(m_store).setConnectionModeValue("dpi");
    door(m_store).setSessionVerified(true);
    // This device's card names the machine it runs on: left out of a picture compared anywhere.
    m_store->toggleBlockHidden(QStringLiteral("devices"), QStringLiteral("home"));
    settle();
    VektamorDashboard dashboard(m_store.get(), everyBlock());
    // Checks that the store reports the unconnected state that this picture is meant to show.
    ASSERT_FALSE(m_store->dashboardConnected());
    hometest::expectGolden(dashboardPicture(dashboard), "dashboard-home");
}

TEST_F(CardGoldens, ConnectedDashboard) {
    typicalRoutes();
    typicalLink();
    door(m_store).setSessionVerified(true);
    // Connected 725 s, 12 min 5 s, before the fixed clock.
    door(m_store).setConnectedSince(cardstest::fixedNow().addSecs(-725));
    door(m_store).setStatus(TunnelStatus::active);
    settle();
    VektamorDashboard dashboard(m_store.get(), everyBlock());
    ASSERT_TRUE(m_store->dashboardConnected());
    hometest::expectGolden(dashboardPicture(dashboard), "dashboard-connected");
}

} // namespace
