/*
 * Tests for on-demand activation: the stored option, the rule list it maps to, and the view model
 * behind the editor. A table of options is round-tripped through rules() and
 * onDemandOptionFromRules, and converted both ways with the view model. Hand-made rule lists show
 * which shapes read as off and which error line each logs, captured with CaptureSystemLog. Other
 * tests cover how the view model cleans SSID lists when saving, which controls it shows, and its
 * texts and completions.
 */
#include "ui/manager/model/OnDemandViewModel.h"

#include "platform/core/CaptureSystemLog.h"

#include <gtest/gtest.h>

namespace {

using platform::vpn::OnDemandInterfaceType;
using platform::vpn::OnDemandRule;
using platform::vpn::OnDemandRuleAction;
using SSID = ActivateOnDemandSSIDOption;
using Model = ActivateOnDemandViewModel;
using Option = Model::OnDemandSSIDOption;

struct OptionCase {
    const char* name;
    OnDemandOption option;
    Model model;
};

// Builds a view model from the two interface switches, the SSID option and the SSID list. The
// defaults are any SSID and no SSIDs.
Model model(bool ethernet, bool wiFi, Option option = Option::anySSID, QStringList ssids = {}) {
    Model m;
    m.isNonWiFiInterfaceEnabled = ethernet;
    m.isWiFiInterfaceEnabled = wiFi;
    m.ssidOption = option;
    m.selectedSSIDs = std::move(ssids);
    return m;
}

// Each row pairs an option with the view model that must show it.
const OptionCase kOptions[] = {
    {"off", OnDemandOption::off(), model(false, false)},
    {"ethernetOnly", OnDemandOption::ethernetOnly(), model(true, false)},
    {"wiFiOnlyAny", OnDemandOption::wiFiOnly(SSID::anySSID()), model(false, true)},
    {"wiFiOnlyOnly", OnDemandOption::wiFiOnly(SSID::onlySpecificSSIDs({"home", "cafe"})),
     model(false, true, Option::onlySpecificSSIDs, {"home", "cafe"})},
    {"wiFiOnlyExcept", OnDemandOption::wiFiOnly(SSID::exceptSpecificSSIDs({"office"})),
     model(false, true, Option::exceptSpecificSSIDs, {"office"})},
    {"bothAny", OnDemandOption::wiFiOrEthernet(SSID::anySSID()), model(true, true)},
    {"bothOnly", OnDemandOption::wiFiOrEthernet(SSID::onlySpecificSSIDs({"home"})),
     model(true, true, Option::onlySpecificSSIDs, {"home"})},
    {"bothExcept", OnDemandOption::wiFiOrEthernet(SSID::exceptSpecificSSIDs({"a", "b"})),
     model(true, true, Option::exceptSpecificSSIDs, {"a", "b"})},
};

TEST(OnDemandViewModel, RulesOfEveryOptionReadBackToTheSameValues) {
    platform::CaptureSystemLog log;
    for (const OptionCase& c : kOptions) {
        // Converts the option to rules and back, then checks that both view-model conversions
        // agree with it.
        const OnDemandOption readBack = onDemandOptionFromRules(c.option.rules());
        EXPECT_EQ(readBack, c.option) << c.name;
        EXPECT_EQ(Model(readBack), c.model) << c.name;
        EXPECT_EQ(c.model.toOnDemandOption(), c.option) << c.name;
    }
    // Round-tripping any option from the table logs nothing.
    EXPECT_TRUE(log.entries().empty());
}

OnDemandRule rule(OnDemandRuleAction action, OnDemandInterfaceType type,
                  std::optional<QStringList> ssids = {}) {
    return OnDemandRule{action, type, std::move(ssids)};
}

TEST(OnDemandViewModel, HandMadeRuleSetsReadAsOff) {
    using A = OnDemandRuleAction;
    using I = OnDemandInterfaceType;
    struct Case {
        const char* name;
        QList<OnDemandRule> rules;
        OnDemandOption expected;
        std::string logLine;
    } cases[] = {
        {"oneDisconnect", {rule(A::disconnect, I::any)}, OnDemandOption::off(), ""},
        {"oneConnectOnWiFi",
         {rule(A::connect, I::wiFi)},
         OnDemandOption::wiFiOrEthernet(SSID::anySSID()),
         ""},
        {"twoConnects",
         {rule(A::connect, I::wiFi), rule(A::connect, I::ethernet)},
         OnDemandOption::off(),
         "Unexpected onDemandRules set on tunnel provider manager: 2 rules found but no disconnect rule."},
        {"twoDisconnects",
         {rule(A::disconnect, I::wiFi), rule(A::disconnect, I::ethernet)},
         OnDemandOption::off(),
         "Unexpected onDemandRules set on tunnel provider manager: 2 rules found but no connect rule."},
        {"twoSameInterface",
         {rule(A::connect, I::wiFi), rule(A::disconnect, I::wiFi)},
         OnDemandOption::off(),
         "Unexpected onDemandRules set on tunnel provider manager: 2 rules found but interface types are "
         "inconsistent."},
        {"threeWithoutSSIDList",
         {rule(A::connect, I::wiFi), rule(A::disconnect, I::wiFi), rule(A::connect, I::ethernet)},
         OnDemandOption::off(),
         ""},
        {"four",
         {rule(A::connect, I::wiFi, QStringList{"x"}), rule(A::disconnect, I::wiFi),
          rule(A::connect, I::ethernet), rule(A::connect, I::any)},
         OnDemandOption::off(),
         "Unexpected number of onDemandRules set on tunnel provider manager: 4 rules found"},
    };
    for (const Case& c : cases) {
        // A new capture per case, so each case sees only its own log line.
        platform::CaptureSystemLog log;
        EXPECT_EQ(onDemandOptionFromRules(c.rules), c.expected) << c.name;
        const auto entries = log.entries();
        if (c.logLine.empty()) {
            EXPECT_TRUE(entries.empty()) << c.name;
        } else {
            ASSERT_EQ(entries.size(), 1u) << c.name;
            EXPECT_EQ(entries[0].level, platform::LogLevel::error);
            EXPECT_EQ(entries[0].message, c.logLine);
        }
    }
    // A missing rule list reads as off.
    EXPECT_EQ(onDemandOptionFromRules(std::nullopt), OnDemandOption::off());
}

TEST(OnDemandViewModel, SavingDropsEmptySSIDListsAndIgnoresSSIDsWithWiFiOff) {
    // An SSID list that is empty, or holds only blank strings as in the next check, saves as any
    // SSID.
    EXPECT_EQ(model(false, true, Option::onlySpecificSSIDs, {}).toOnDemandOption(),
              OnDemandOption::wiFiOnly(SSID::anySSID()));
    EXPECT_EQ(model(true, true, Option::exceptSpecificSSIDs, {"", ""}).toOnDemandOption(),
              OnDemandOption::wiFiOrEthernet(SSID::anySSID()));
    // With Wi-Fi off the SSID choice is ignored. With both interfaces off the result is plain off.
    EXPECT_EQ(model(true, false, Option::onlySpecificSSIDs, {"home"}).toOnDemandOption(),
              OnDemandOption::ethernetOnly());
    EXPECT_EQ(model(false, false, Option::onlySpecificSSIDs, {"home"}).toOnDemandOption(),
              OnDemandOption::off());
    // The SSIDs go out as entered once one of them is usable.
    EXPECT_EQ(model(false, true, Option::onlySpecificSSIDs, {"a", "", "a"}).toOnDemandOption(),
              OnDemandOption::wiFiOnly(SSID::onlySpecificSSIDs({"a", "", "a"})));
}

TEST(OnDemandViewModel, ControlVisibility) {
    // The SSID menu shows only when Wi-Fi is on. The SSID field needs Wi-Fi on and an option other
    // than any SSID.
    EXPECT_FALSE(model(true, false, Option::onlySpecificSSIDs).isSSIDOptionMenuVisible());
    EXPECT_FALSE(model(true, false, Option::onlySpecificSSIDs).isSSIDsFieldVisible());
    EXPECT_TRUE(model(false, true).isSSIDOptionMenuVisible());
    EXPECT_FALSE(model(false, true).isSSIDsFieldVisible());
    EXPECT_TRUE(model(false, true, Option::exceptSpecificSSIDs).isSSIDsFieldVisible());
}

TEST(OnDemandViewModel, CleanedSSIDsAndTexts) {
    // Blanks and repeats are dropped, and the first occurrence keeps its place, giving "b" then
    // "a".
    EXPECT_EQ(model(false, true, Option::onlySpecificSSIDs, {"b", "", "a", "b"}).cleanedSSIDs(),
              (QStringList{"b", "a"}));
    EXPECT_EQ(model(false, false).localizedInterfaceDescription(), "Off");
    EXPECT_EQ(model(true, false).localizedInterfaceDescription(), "Ethernet only");
    EXPECT_EQ(model(false, true).localizedInterfaceDescription(), "Wi-Fi only");
    EXPECT_EQ(model(true, true).localizedInterfaceDescription(), "Wi-Fi or Ethernet");
    EXPECT_EQ(Model::localizedTitle(Option::exceptSpecificSSIDs), "Except these SSIDs");
    // For "Ho", "Home" is offered but "home-5G" is not, so the match respects case here. An empty
    // list gives no completions.
    EXPECT_EQ(onDemandSSIDCompletions({"Home", "home-5G", "Office"}, "Ho"), QStringList{"Home"});
    EXPECT_TRUE(onDemandSSIDCompletions({}, "").isEmpty());
}

} // namespace
