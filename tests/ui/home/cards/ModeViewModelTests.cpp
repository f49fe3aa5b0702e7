/*
 * Checks how modeCardModel turns a ConnectionSnapshot into the connection-mode card: which tiles
 * appear and which one is selected, the badge, accent colour and subtitle, the notice line, the
 * spinner, whether tiles are enabled, and the Pelorin line. Each table-driven test builds a fresh
 * snapshot for every case and sets only the fields under test. It then compares the model against
 * the expected row inside SCOPED_TRACE, so a failure reports the case name.
 */
#include "ui/common/Palette.h"
#include "ui/home/cards/CardsTestSupport.h"
#include "ui/home/cards/ModeViewModel.h"

#include <gtest/gtest.h>

using cardstest::rgb;

namespace {

// One row of the tile table. tiles lists each tile's sendsMode in display order, and a trailing
// asterisk marks the one selected tile.
struct ModeCase {
    const char* name;
    QStringList selectable;
    QString mode;
    QStringList tiles; // "normal*" marks the selected tile
    QString badge;
    QColor accent;
    QString subtitle;
};

// The rows pin down several behaviours. An empty offer list still yields one tile for a known
// mode: "normal" appears as a selected "dpi" tile. A mode missing from the offered tiles leaves no
// tile selected, and "flux" still gets its own badge and subtitle. An unknown mode gives no tiles
// and the Normal badge. Mode texts are case-sensitive: "Gaming" and "GAMING" give the same result
// as the empty-list normal row.
TEST(ModeViewModel, TilesBadgeAndInfoRow) {
    const QString standard = "Standard connection";
    const std::vector<ModeCase> cases = {
        {"empty list, normal", {}, "normal", {"dpi*"}, "Normal", Palette::blue(), standard},
        {"empty list, gaming", {}, "gaming", {"gaming*"}, "Gaming", Palette::green(), "Low, stable latency"},
        {"both offered, flux",
         {"dpi", "gaming"},
         "flux",
         {"dpi", "gaming"},
         "Resilient",
         Palette::teal(),
         "Resilient is not available on Linux yet. This computer uses a Normal route."},
        {"gaming only offered, dpi", {"gaming"}, "dpi", {"gaming"}, "Normal", Palette::blue(), standard},
        {"empty list, unknown mode", {}, "turbo", {}, "Normal", Palette::blue(), standard},
        {"mode texts are exact",
         {"Gaming", "normal"},
         "GAMING",
         {"dpi*"},
         "Normal",
         Palette::blue(),
         standard},
    };
    for (const ModeCase& c : cases) {
        SCOPED_TRACE(c.name);
        ConnectionSnapshot state;
        state.connectionModeSelectable = c.selectable;
        state.connectionMode = c.mode;
        const ModeCardModel model = modeCardModel(state);
        QStringList tiles;
        for (const ModeTile& tile : model.tiles)
            tiles << tile.sendsMode + (tile.selected ? "*" : "");
        EXPECT_EQ(tiles, c.tiles);
        EXPECT_EQ(model.badge, c.badge);
        EXPECT_EQ(rgb(model.accent), rgb(c.accent));
        EXPECT_EQ(model.subtitle, c.subtitle);
    }
}

// A lock replaces any message with a fixed notice and disables the tiles. Without a lock, the
// message is passed through as received, HTML included. An empty message gives no notice. Busy
// disables the tiles and turns on the spinner.
TEST(ModeViewModel, NoticeLineAndEnabledTiles) {
    struct Case {
        const char* name;
        bool locked;
        bool busy;
        std::optional<QString> message;
        std::optional<QString> notice;
        bool enabled;
    };
    const std::vector<Case> cases = {
        {"locked with a message", true, false, "<b>Admin</b> set this",
         "Connection mode is locked on this account", false},
        {"message shown as received", false, false, "<b>Admin</b> set this", "<b>Admin</b> set this", true},
        {"empty message", false, false, "", std::nullopt, true},
        {"busy", false, true, std::nullopt, std::nullopt, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ConnectionSnapshot state;
        // Both modes are offered so that exactly two tiles exist; the ASSERT on the size guards
        // the indexing below.
        state.connectionModeSelectable = {"dpi", "gaming"};
        state.connectionMode = "dpi";
        state.connectionModeLocked = c.locked;
        state.connectionModeBusy = c.busy;
        state.connectionModeMessage = c.message;
        const ModeCardModel model = modeCardModel(state);
        EXPECT_EQ(model.notice, c.notice);
        EXPECT_EQ(model.spinner, c.busy);
        ASSERT_EQ(model.tiles.size(), 2u);
        EXPECT_EQ(model.tiles[0].enabled, c.enabled);
        EXPECT_EQ(model.tiles[1].enabled, c.enabled);
    }
}

// The same snapshot is reused and only the pelorin flag is flipped, so the line text is shown to
// follow that flag alone.
TEST(ModeViewModel, PelorinLineFollowsTheSwitch) {
    ConnectionSnapshot state;
    state.pelorin = true;
    EXPECT_EQ(modeCardModel(state).pelorinLine, "On · smarter route picks");
    state.pelorin = false;
    EXPECT_EQ(modeCardModel(state).pelorinLine, "Off · route picks without AI");
}

} // namespace
