/*
 * Checks the footer's two texts against the English defaults that EnglishTexts sets up: the
 * version line, and the maintenance banner chosen from the server's information. One test switches
 * the stored language to Estonian instead.
 */
#include "EnglishTexts.h"
#include "ui/account/FooterViewModel.h"

#include <gtest/gtest.h>

namespace {

using FooterModelTest = EnglishTexts;

// The two fixed banner texts expected when no usable panel message exists: kInfra for the kind
// "infra", kGeneral for every other case, including no server information at all.
const char kGeneral[] = "Your connection may stop for a few minutes. This is normal. You did nothing wrong.";
const char kInfra[] = "Your connection may stop or become slow. This is a Vektamor problem, not yours.";

// The panel part is added after " · " only when a panel version is given.
TEST_F(FooterModelTest, VersionLine) {
    EXPECT_EQ(footerVersionLine("1.4.0", std::nullopt), "Client v1.4.0");
    EXPECT_EQ(footerVersionLine("1.4.0", QString("2.7")), QString::fromUtf8("Client v1.4.0 · Panel 2.7"));
    // A panel version holding "%@" must come back as those two characters, unchanged.
    EXPECT_EQ(footerVersionLine("1.4.0", QString("%@")), QString::fromUtf8("Client v1.4.0 · Panel %@"))
        << "the panel's text is never read as a format";
}

// With English chosen, a trimmed English message is preferred. The other message is used only when
// the English one is absent, not when it is blank. With no usable message, the kind picks the
// fixed text, and it must match "infra" exactly.
TEST_F(FooterModelTest, BannerMessage) {
    // Builds server information from the optional Estonian message, English message and kind, each
    // passed straight through.
    auto info = [](std::optional<QString> et, std::optional<QString> en, std::optional<QString> kind) {
        VektamorServerInfo i;
        i.maintenanceMessage = std::move(et);
        i.maintenanceMessageEn = std::move(en);
        i.maintenanceKind = std::move(kind);
        return std::optional<VektamorServerInfo>(i);
    };
    const struct {
        const char* name;
        std::optional<VektamorServerInfo> info;
        bool estonian;
        QString message;
    } rows[] = {
        {"no server information", std::nullopt, false, kGeneral},
        {"English message trimmed", info("muu", "  Back at 14:00 \n", {}), false, "Back at 14:00"},
        {"only the other message", info(" Hooldus kuni 14 ", {}, {}), false, "Hooldus kuni 14"},
        {"blank English message does not fall back", info("Hooldus", " \n\t ", "infra"), false, kInfra},
        {"blank message, general kind", info(" \n", {}, "db"), false, kGeneral},
        {"infra with no message", info({}, {}, "infra"), false, kInfra},
        {"infra in capitals is another kind", info({}, {}, "INFRA"), false, kGeneral},
    };
    for (const auto& row : rows)
        EXPECT_EQ(maintenanceBannerMessage(row.info, row.estonian), row.message) << row.name;
}

// Both panel messages and the infra kind are set, yet the expected text is neither message nor the
// English infra text, though it still names Vektamor.
TEST_F(FooterModelTest, EstonianIgnoresThePanelTexts) {
    m_defaults->setValue("VektamorLanguage", "et");
    VektamorServerInfo i;
    i.maintenanceMessageEn = "Back soon";
    i.maintenanceMessage = "Varsti tagasi";
    i.maintenanceKind = "infra";
    const QString message = maintenanceBannerMessage(i, true);
    EXPECT_NE(message, "Back soon");
    EXPECT_NE(message, "Varsti tagasi");
    EXPECT_NE(message, kInfra) << "the fixed text is shown in Estonian";
    EXPECT_TRUE(message.contains("Vektamor"));
}

} // namespace
