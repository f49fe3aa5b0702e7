// Screenshots of the root view at a fixed clock and font, compared with the images under golden/.
// Set VK_UPDATE_GOLDENS=1 to write new images after an intended change of the screens.
#include "app/StoreTestDoor.h"
#include "app/StoreTestSupport.h"
#include "ui/DemoAccount.h"
#include "ui/GoldenPixels.h"
#include "ui/home/VektamorDashboard.h"
#include "ui/shell/VektamorRootView.h"

#include <QDir>
#include <QFontDatabase>
#include <QImage>

namespace {

// Rendering may differ by a shade where antialiasing meets: a channel may be off by this much,
// and a few pixels by more.
constexpr int kChannelTolerance = 24;
// Share of all pixels that may differ by more than kChannelTolerance: a 460x1000 screen has 460000
// pixels, so up to 920 of them may be off.
constexpr double kOffPixelShare = 0.002;

// Result of compare; when sameSize is false both counts stay at zero, since compare returns before
// counting.
struct Difference {
    bool sameSize = false;
    qsizetype offPixels = 0;
    qsizetype pixels = 0;
};

Difference compare(const QImage& actual, const QImage& expected) {
    Difference difference;
    difference.sameSize = actual.size() == expected.size();
    if (!difference.sameSize)
        return difference;
    // Both images are brought to one 32-bit ARGB format, so a PNG loaded in another format is
    // compared channel for channel with the grabbed image.
    const QImage a = actual.convertToFormat(QImage::Format_ARGB32);
    const QImage b = expected.convertToFormat(QImage::Format_ARGB32);
    // The width is widened to qsizetype before multiplying, so the product is taken in that type
    // rather than in int.
    difference.pixels = qsizetype(a.width()) * a.height();
    difference.offPixels = goldens::offPixels(a, b, kChannelTolerance, false);
    return difference;
}

class GoldenTest : public StoreFixture {
protected:
    // The base fixture is set up first, and the fixed look is made before the font check and
    // before any view exists; it stays until TearDown resets it. A missing font stops SetUp at the
    // assertion, so no screenshot is taken with another font.
    void SetUp() override {
        StoreFixture::SetUp();
        m_look.emplace();
        ASSERT_TRUE(demoaccount::FixedLook::fontInstalled())
            << "install fonts-dejavu-core (scripts/install-deps.sh)";
        loadManager();
        m_store = makeStore();
        m_store->attach(m_manager.get());
    }
    // The root view was built on a reference to the store, so it is destroyed first; the store
    // goes next and the fixed look last, all before the base fixture.
    void TearDown() override {
        m_root.reset();
        m_store.reset();
        m_look.reset();
        StoreFixture::TearDown();
    }

    void showRoot(QSize size) {
        // Replaces any earlier root view; settle runs after show so the view has laid out and
        // painted before it is grabbed.
        m_root = std::make_unique<VektamorRootView>(*m_store);
        m_root->resize(size);
        m_root->show();
        settle();
    }
    void expectGolden(const QString& name, QSize size) {
        showRoot(size);
        expectGoldenImage(m_root->grab().toImage(), name);
    }
    void expectGoldenImage(const QImage& actual, const QString& name) {
        const QString path = QDir(QStringLiteral(VK_GOLDEN_DIR)).filePath(name + QStringLiteral(".png"));
        // Only whether the variable is set is checked, not its value; in that mode the image is
        // written over the golden and nothing is compared.
        if (qEnvironmentVariableIsSet("VK_UPDATE_GOLDENS")) {
            QDir().mkpath(QStringLiteral(VK_GOLDEN_DIR));
            ASSERT_TRUE(actual.save(path)) << path.toStdString();
            return;
        }
        const QImage expected(path);
        ASSERT_FALSE(expected.isNull())
            << "missing " << path.toStdString() << " (VK_UPDATE_GOLDENS=1 makes it)";
        const Difference difference = compare(actual, expected);
        // Path in the system temp folder where a failing grab is kept for inspection; it is
        // written only when the images are not close.
        const QString kept = QDir::temp().filePath(name + QStringLiteral("-actual.png"));
        ASSERT_TRUE(difference.sameSize) << "size " << actual.width() << "x" << actual.height();
        // The allowed count is truncated: a 460x1500 grab has 690000 pixels, which gives 1380, so
        // 1380 off pixels pass and 1381 fail.
        const bool close = difference.offPixels <= qsizetype(difference.pixels * kOffPixelShare);
        if (!close)
            actual.save(kept);
        EXPECT_TRUE(close) << difference.offPixels << " of " << difference.pixels << " pixels differ; see "
                           << kept.toStdString();
    }

    std::unique_ptr<VektamorStore> m_store;
    std::unique_ptr<VektamorRootView> m_root;
    std::optional<demoaccount::FixedLook> m_look;
};

TEST_F(GoldenTest, SignInScreenDuringMaintenance) {
    // Username, maintenance info and panel version are all set before expectGolden builds the
    // view, so its first render shows them.
    m_defaults->setValue("VektamorAccountUsername", "demo");
    VektamorServerInfo info;
    info.maintenanceMode = true;
    info.maintenanceKind = QStringLiteral("infra");
    door(m_store).setServerInfo(info);
    door(m_store).setPanelVersion(QStringLiteral("2.7.1"));
    expectGolden(QStringLiteral("sign-in-maintenance"), {460, 1000});
}

TEST_F(GoldenTest, SignedInAccount) {
    door(m_store).setAccount(demoaccount::familyPlan());
    door(m_store).setAccountLabel(QStringLiteral("Demo Family"));
    door(m_store).setIsAdmin(true);
    door(m_store).setUnread(3);
    door(m_store).setPanelVersion(QStringLiteral("2.7.1"));
    // The last sync is 42 seconds before the store's screen clock, so the shown age is the same on
    // every run.
    door(m_store).setLastSyncAt(m_store->screenNow().addSecs(-42));
    door(m_store).setIsSignedIn(true);
    expectGolden(QStringLiteral("signed-in-account"), {460, 1500});
}

TEST_F(GoldenTest, SignedInInEstonianWithThePlanEnded) {
    m_defaults->setValue("VektamorLanguage", "et");
    m_store->chooseLanguage(VektamorLanguage::et);
    VektamorAccountPlan plan;
    plan.accountTypeLabel = QStringLiteral("Prooviperiood");
    // 3.25 MiB, that is 3407872 bytes.
    plan.usedBytes = 3.25 * 1024 * 1024;
    plan.durationDays = 7;
    plan.expired = true;
    door(m_store).setAccount(plan);
    door(m_store).setUsername(QStringLiteral("mari"));
    door(m_store).setUnread(12);
    // A member's devices card names this machine, and host names differ between machines.
    m_store->toggleBlockHidden(QStringLiteral("devices"), QStringLiteral("home"));
    door(m_store).setIsSignedIn(true);
    expectGolden(QStringLiteral("signed-in-et-plan-ended"), {460, 1500});
}

// The signed-in dashboard, disconnected and then connected, in Estonian right after the language is
// switched from English, with every block of the default layouts, in a window of the default size:
// the whole page at the width the window gives it.
TEST_F(GoldenTest, SignedInDashboardInEstonianAfterALiveSwitch) {
    door(m_store).setAccount(demoaccount::familyPlan());
    door(m_store).setAccountLabel(QStringLiteral("Demo Family"));
    door(m_store).setIsAdmin(true);
    door(m_store).setPanelVersion(QStringLiteral("2.7.1"));
    door(m_store).setLastSyncAt(m_store->screenNow().addSecs(-42));
    const VektamorNode tallinn = demoaccount::server("ee", "Tallinn");
    door(m_store).setNodes({tallinn, demoaccount::server("lv", "Riga")});
    door(m_store).setRouteLatencies({{QStringLiteral("ee"), 14}, {QStringLiteral("lv"), 38}});
    VektamorDeviceSession laptop;
    laptop.sessionId = QStringLiteral("s1");
    laptop.hostname = QStringLiteral("mari-laptop");
    laptop.deviceType = QStringLiteral("linux");
    door(m_store).setDevices({laptop});
    door(m_store).setOrderlessValue(demoaccount::localSites({{"ee", "Estonia"}}));
    door(m_store).setIsSignedIn(true);
    // The view is shown before the switch to Estonian, so the grab shows texts changed on a live
    // view; settle lets the switch take effect before the page is looked up.
    showRoot({460, 820});
    m_store->chooseLanguage(VektamorLanguage::et);
    settle();
    // Looks the dashboard widget up again on each call and yields null when no signed-in page
    // exists, so each grab uses the page present at that moment.
    const auto page = [this] {
        auto* signedIn = m_root->findChild<VektamorSignedInPage*>();
        return signedIn ? signedIn->dashboard()->widget() : nullptr;
    };
    ASSERT_NE(page(), nullptr);
    expectGoldenImage(page()->grab().toImage(), QStringLiteral("signed-in-et-after-switch"));

    const QDateTime now = m_store->screenNow();
    door(m_store).setSamples(demoaccount::fiveMinutesOfSamples(now));
    // 470 of 480 checks answered.
    door(m_store).setChecksTotal(480);
    door(m_store).setChecksAnswered(470);
    door(m_store).setCurrentNode(tallinn);
    door(m_store).setSessionVerified(true);
    // 3725 seconds before now, that is 1 hour, 2 minutes and 5 seconds connected.
    door(m_store).setConnectedSince(now.addSecs(-3725));
    door(m_store).setStatus(TunnelStatus::active);
    settle();
    ASSERT_NE(page(), nullptr);
    expectGoldenImage(page()->grab().toImage(), QStringLiteral("signed-in-et-after-switch-connected"));
}

} // namespace
