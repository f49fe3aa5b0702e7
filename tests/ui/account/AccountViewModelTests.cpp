// Table tests of the settings sheet's view models: what each tab shows for a store's values.
#include "EnglishTexts.h"
#include "ui/account/VektamorAboutTab.h"
#include "ui/account/VektamorAccountTab.h"
#include "ui/account/VektamorAdvancedTab.h"
#include "ui/account/VektamorBypassTab.h"
#include "ui/account/VektamorDiagnostics.h"
#include "ui/account/VektamorInboxTab.h"
#include "ui/account/VektamorSettingsSheet.h"
#include "ui/account/VektamorSpeedTestCard.h"

#include "config/Formatters.h"

#include <gtest/gtest.h>

namespace {

using English = EnglishTexts;

using SettingsTabs = English;
using BypassModel = English;
using AccountRows = English;
using InboxRows = English;
using AboutRows = English;
using SpeedCardRows = English;
using DiagnosticsRows = English;

} // namespace

// The parser accepts only the five exact titles: lower case, upper case, a leading space, the
// empty string and an unknown word all give nullopt. The second loop requires every tab in
// allSettingsTabs to survive a round trip through rawValue.
TEST_F(SettingsTabs, RawValuesAreExactlyTheFiveTitles) {
    const struct {
        const char* raw;
        std::optional<VektamorSettingsTab> tab;
    } cases[] = {
        {"Bypass", VektamorSettingsTab::bypass},
        {"Account", VektamorSettingsTab::account},
        {"Inbox", VektamorSettingsTab::inbox},
        {"Advanced", VektamorSettingsTab::advanced},
        {"About", VektamorSettingsTab::about},
        {"bypass", std::nullopt},
        {"BYPASS", std::nullopt},
        {" Bypass", std::nullopt},
        {"", std::nullopt},
        {"Settings", std::nullopt},
    };
    // Each failing case prints its raw text after the assertion, so a mismatch names its input.
    for (const auto& c : cases)
        EXPECT_EQ(settingsTabFromRawValue(QString::fromUtf8(c.raw)), c.tab) << c.raw;
    for (VektamorSettingsTab tab : allSettingsTabs) {
        EXPECT_EQ(settingsTabFromRawValue(rawValue(tab)), tab);
        // A tab must hash, with the same seed, exactly as its raw title does.
        EXPECT_EQ(qHash(tab, 7), qHash(rawValue(tab), 7));
    }
}

// The settings sheet opens on Bypass and the inbox sheet on Inbox. The diagnostics sheet opens on
// no tab at all.
TEST_F(SettingsTabs, SheetsOpenOnTheirTab) {
    EXPECT_EQ(settingssheet::tabFor(VektamorSheet::settings), VektamorSettingsTab::bypass);
    EXPECT_EQ(settingssheet::tabFor(VektamorSheet::inbox), VektamorSettingsTab::inbox);
    EXPECT_EQ(settingssheet::tabFor(VektamorSheet::diagnostics), std::nullopt);
}

// The button list is built with Advanced selected and a series of unread counts. It must hold five
// buttons, of which only Advanced is selected. Only Inbox may carry a badge, and the badge is the
// count's plain number, present only when the count is positive: -3 and 0 give none, 120 gives
// "120".
TEST_F(SettingsTabs, OnlyTheInboxButtonCarriesABadgeForAPositiveCount) {
    const struct {
        qint64 unread;
        std::optional<QString> badge;
    } cases[] = {
        {-3, std::nullopt}, {0, std::nullopt}, {1, QStringLiteral("1")}, {120, QStringLiteral("120")}};
    for (const auto& c : cases) {
        const std::vector<settingssheet::TabButton> buttons =
            settingssheet::tabButtons(VektamorSettingsTab::advanced, c.unread);
        // ASSERT stops the case here, so the inner loop never reads a list of the wrong length.
        ASSERT_EQ(buttons.size(), 5u);
        for (const settingssheet::TabButton& button : buttons) {
            EXPECT_EQ(button.selected, button.tab == VektamorSettingsTab::advanced);
            EXPECT_EQ(button.badge, button.tab == VektamorSettingsTab::inbox ? c.badge : std::nullopt)
                << c.unread;
        }
    }
    // A second list, with zero unread, checks order. The first button is titled Bypass and the
    // third carries the bell symbol.
    const auto buttons = settingssheet::tabButtons(VektamorSettingsTab::bypass, 0);
    EXPECT_EQ(buttons[0].title, QStringLiteral("Bypass"));
    EXPECT_EQ(buttons[2].symbol, Symbol::tabBell);
    // Each tab shows its own symbol.
    for (std::size_t i = 0; i < buttons.size(); ++i)
        for (std::size_t j = i + 1; j < buttons.size(); ++j)
            EXPECT_NE(buttons[i].symbol, buttons[j].symbol) << i << " " << j;
}

// For each pair of host list and typed entry, the cases fix three things. Add is enabled by any
// non-empty entry, even one of blanks only. The empty-list text shows only when there are no
// hosts. Clear all shows only when there is at least one.
TEST_F(BypassModel, ListEmptyTextAndAddButton) {
    const struct {
        const char* name;
        QStringList hosts;
        QString entry;
        bool addEnabled;
        bool empty;
        bool clearAll;
    } cases[] = {
        {"nothing typed, empty list", {}, {}, false, true, false},
        {"blanks enable Add", {}, QStringLiteral("   "), true, true, false},
        {"one entry shows its row and Clear all", {QStringLiteral("example.com")}, {}, false, false, true},
    };
    for (const auto& c : cases) {
        // Rows must equal the given hosts exactly, in their given order.
        const BypassTabModel model = bypassTabModel(c.hosts, c.entry, std::nullopt);
        EXPECT_EQ(model.addEnabled, c.addEnabled) << c.name;
        EXPECT_EQ(model.showEmptyText, c.empty) << c.name;
        EXPECT_EQ(model.showClearAll, c.clearAll) << c.name;
        EXPECT_EQ(model.rows, c.hosts) << c.name;
    }
}

// BypassTabState::add hands the entry to the add callback. A returned message is kept as the error
// and leaves the typed entry in place. A nullopt return empties the field and clears any earlier
// error.
TEST_F(BypassModel, AddKeepsARejectedEntryAndEmptiesTheFieldOnSuccess) {
    std::optional<QString> verdict;
    QStringList added;
    BypassEditing editing;
    // Records each entry it receives and returns whatever verdict currently holds, so setting
    // verdict before each add chooses rejection or acceptance.
    editing.add = [&](const QString& entry) {
        added.append(entry);
        return verdict;
    };
    BypassTabState state;
    state.entry = QStringLiteral("300.1.1.1");
    verdict = QStringLiteral("Enter a valid IP, CIDR, or domain");
    state.add(editing);
    EXPECT_EQ(state.entry, QStringLiteral("300.1.1.1"));
    EXPECT_EQ(state.error, verdict);

    // A padded, mixed-case entry is used so the recorded value shows whether add changes the text
    // before handing it on.
    state.entry = QStringLiteral(" Example.COM ");
    verdict.reset();
    state.add(editing);
    EXPECT_EQ(state.entry, QString());
    EXPECT_EQ(state.error, std::nullopt) << "an accepted entry removes the earlier error";
    // Both entries, the rejected one included, reached the callback exactly as typed: add neither
    // trims nor filters first.
    EXPECT_EQ(added, (QStringList{QStringLiteral("300.1.1.1"), QStringLiteral(" Example.COM ")}));
}

// In every case the Username row comes first. An Account name row follows only when a label is
// given. A plan adds Plan and Devices rows only when it has a summary or a type label, and the
// summary wins over the label. A device count of zero is still shown as "0".
TEST_F(AccountRows, UserInformationRowsFollowThePlan) {
    VektamorAccountPlan summaryAndType;
    summaryAndType.planSummary = QStringLiteral("Pro, yearly");
    summaryAndType.accountTypeLabel = QStringLiteral("Pro");
    summaryAndType.maxDevices = 5;
    VektamorAccountPlan typeOnly;
    typeOnly.accountTypeLabel = QStringLiteral("Family");
    typeOnly.maxDevices = 0;
    // Default-constructed, with neither a summary nor a type label, so this plan must add no rows.
    const VektamorAccountPlan neither;
    using Rows = std::vector<accounttab::InfoRow>;
    const struct {
        const char* name;
        std::optional<QString> label;
        std::optional<VektamorAccountPlan> plan;
        Rows rows;
    } cases[] = {
        {"no plan, no name", std::nullopt, std::nullopt, {{"Username", "alice"}}},
        {"no plan, a name",
         QStringLiteral("Alice"),
         std::nullopt,
         {{"Username", "alice"}, {"Account name", "Alice"}}},
        {"summary first",
         std::nullopt,
         summaryAndType,
         {{"Username", "alice"}, {"Plan", "Pro, yearly"}, {"Devices", "5"}}},
        {"type label, zero devices",
         std::nullopt,
         typeOnly,
         {{"Username", "alice"}, {"Plan", "Family"}, {"Devices", "0"}}},
        {"plan with neither", std::nullopt, neither, {{"Username", "alice"}}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(accounttab::userInformation(QStringLiteral("alice"), c.label, c.plan), c.rows) << c.name;
}

// The shown name is the hostname, else the device type, else "Device". The details join the type
// and the formatted date with " · ". A date that does not parse is dropped, and with nothing left
// the details are empty.
TEST_F(AccountRows, DeviceNamesAndDetails) {
    const QString stamp = QStringLiteral("2026-03-04T10:00:00Z");
    // The expected date is made by the same panel formatter, so the test holds whatever format it
    // uses. Dereferencing requires this stamp to parse.
    const QString date = *panelDateText(stamp);
    const struct {
        const char* name;
        std::optional<QString> hostname;
        std::optional<QString> type;
        std::optional<QString> lastActive;
        QString shownName;
        QString details;
    } cases[] = {
        {"host and type", QStringLiteral("work-laptop"), QStringLiteral("linux"), stamp, "work-laptop",
         "linux · " + date},
        {"type alone is name and details", std::nullopt, QStringLiteral("android"), std::nullopt, "android",
         "android"},
        {"nothing and a broken date", std::nullopt, std::nullopt, QStringLiteral("yesterday"), "Device", ""},
        {"date alone", QStringLiteral("pc"), std::nullopt, stamp, "pc", date},
    };
    for (const auto& c : cases) {
        VektamorDeviceSession device;
        device.sessionId = QStringLiteral("s1");
        device.hostname = c.hostname;
        device.deviceType = c.type;
        device.lastActiveAt = c.lastActive;
        EXPECT_EQ(accounttab::deviceName(device), c.shownName) << c.name;
        EXPECT_EQ(accounttab::deviceDetails(device), c.details) << c.name;
    }
}

// The devices block picks one message in this order: loading, then an error, then the list being
// empty. An error is shown only to the admin; others get a fixed text instead. Whenever a message
// is shown the block holds no rows.
TEST_F(AccountRows, DevicesBlockShowsTheFirstThatApplies) {
    VektamorDeviceSession one;
    one.sessionId = QStringLiteral("s1");
    one.hostname = QStringLiteral("desk");
    const QList<VektamorDeviceSession> listed{one};
    const std::optional<QString> failure = QStringLiteral("The server could not be reached.");
    const struct {
        const char* name;
        bool loading;
        std::optional<QString> error;
        bool admin;
        QList<VektamorDeviceSession> devices;
        std::optional<QString> message;
        std::size_t rows;
        bool signOut;
    } cases[] = {
        {"loading wins over an error", true, failure, true, listed, QStringLiteral("Loading devices…"), 0,
         false},
        {"admin sees the error", false, failure, true, listed, failure, 0, false},
        {"others see who can", false, failure, false, listed,
         QStringLiteral("Devices are visible to the account admin."), 0, false},
        {"empty list",
         false,
         std::nullopt,
         true,
         {},
         QStringLiteral("No other devices are signed in."),
         0,
         false},
        {"admin rows carry sign-out", false, std::nullopt, true, listed, std::nullopt, 1, true},
        {"other rows do not", false, std::nullopt, false, listed, std::nullopt, 1, false},
    };
    // Only the admin's rows offer sign-out, judged here on a one-device list.
    for (const auto& c : cases) {
        const accounttab::DevicesBlock block =
            accounttab::devicesBlock(c.loading, c.error, c.admin, c.devices);
        EXPECT_EQ(block.message, c.message) << c.name;
        ASSERT_EQ(block.rows.size(), c.rows) << c.name;
        // front() is read only when rows are expected; the ASSERT above has already stopped a case
        // whose count differs.
        if (c.rows) {
            EXPECT_EQ(block.rows.front().canSignOut, c.signOut) << c.name;
        }
    }
}

// A notice is unread when read is absent or false. A body appears only when non-empty, so both
// nullopt and an empty string give none. Of the links tried, only the https ones come through;
// http, plain words and a javascript: scheme give none. An absent or empty label becomes "Open",
// and a date appears only when createdAt parses.
TEST_F(InboxRows, RowsShowWhatTheNoticeHolds) {
    const struct {
        const char* name;
        std::optional<bool> read;
        std::optional<QString> body;
        std::optional<QString> link;
        std::optional<QString> linkLabel;
        std::optional<QString> createdAt;
        bool unread;
        bool hasBody;
        std::optional<QString> shownLink;
        QString label;
        bool hasDate;
    } cases[] = {
        {"read absent counts as unread", std::nullopt, QStringLiteral("Hi"),
         QStringLiteral("https://example.com/a"), QStringLiteral("Read more"),
         QStringLiteral("2026-03-04T10:00:00Z"), true, true, QStringLiteral("https://example.com/a"),
         "Read more", true},
        {"read false", false, QString(), QStringLiteral("http://example.com"), std::nullopt, std::nullopt,
         true, false, std::nullopt, "Open", false},
        {"read true, empty label", true, std::nullopt, QStringLiteral("https://example.com"), QString(),
         QStringLiteral("not a date"), false, false, QStringLiteral("https://example.com"), "Open", false},
        {"no URL at all", true, std::nullopt, QStringLiteral("just words"), std::nullopt, std::nullopt, false,
         false, std::nullopt, "Open", false},
        {"javascript scheme", true, std::nullopt, QStringLiteral("javascript:alert(1)"), std::nullopt,
         std::nullopt, false, false, std::nullopt, "Open", false},
    };
    for (const auto& c : cases) {
        VektamorInboxItem item;
        item.id = QStringLiteral("n1");
        item.read = c.read;
        item.body = c.body;
        item.linkUrl = c.link;
        item.linkLabel = c.linkLabel;
        item.createdAt = c.createdAt;
        const inboxtab::Row row = inboxtab::row(item);
        EXPECT_EQ(row.unread, c.unread) << c.name;
        EXPECT_EQ(row.body.has_value(), c.hasBody) << c.name;
        // The link is a URL object, so it is compared through toString against the text originally
        // given.
        EXPECT_EQ(row.link ? std::optional<QString>(row.link->toString()) : std::nullopt, c.shownLink)
            << c.name;
        EXPECT_EQ(row.linkLabel, c.label) << c.name;
        EXPECT_EQ(row.date.has_value(), c.hasDate) << c.name;
        EXPECT_EQ(row.subject, QString()) << "an absent subject is an empty line";
    }
}

// The header's first field is expected true only for a positive unread count, and its second only
// for an empty list.
TEST_F(InboxRows, HeaderFollowsCountAndListApart) {
    VektamorInboxItem item;
    item.id = QStringLiteral("n1");
    EXPECT_EQ(inboxtab::header({}, 0), (inboxtab::Header{false, true}));
    EXPECT_EQ(inboxtab::header({}, 2), (inboxtab::Header{true, true}));
    EXPECT_EQ(inboxtab::header({item}, 0), (inboxtab::Header{false, false}));
}

// take returns only ids not already under way, each once. finished clears the under-way mark of
// any id whose returned item is not read, so that id is asked for again. Ids that came back read
// stay marked and are never sent again.
TEST_F(InboxRows, MarkerSendsEachNoticeOnceWhileUnderWayAndRetriesAFailure) {
    inboxtab::ReadMarker marker;
    const QString a = QStringLiteral("a"), b = QStringLiteral("b"), c = QStringLiteral("c");
    // Both ids are new, so both are returned and marked as under way.
    EXPECT_EQ(marker.take({a, b}), (QStringList{a, b}));
    EXPECT_EQ(marker.take({a, b}), QStringList()) << "scrolling again asks nothing while under way";
    // b is still under way, and c appears twice in the call but is returned once.
    EXPECT_EQ(marker.take({b, c, c}), QStringList{c});

    VektamorInboxItem readA;
    readA.id = a;
    readA.read = true;
    VektamorInboxItem unreadB;
    unreadB.id = b;
    // a's request came back marked; b's failed and stays unread, so it is asked for again.
    marker.finished({a, b}, {readA, unreadB});
    // a came back read, so it keeps its mark.
    EXPECT_TRUE(marker.underWay(a));
    EXPECT_FALSE(marker.underWay(b));
    EXPECT_EQ(marker.take({a, b}), QStringList{b});
}

// Every status listed other than active leaves Run diagnostics on; active alone turns it off.
TEST(AdvancedTab, RunDiagnosticsIsOffOnlyWhileActive) {
    for (TunnelStatus status : {TunnelStatus::inactive, TunnelStatus::activating, TunnelStatus::deactivating,
                                TunnelStatus::reasserting, TunnelStatus::restarting, TunnelStatus::waiting})
        EXPECT_TRUE(advancedtab::runDiagnosticsEnabled(status));
    EXPECT_FALSE(advancedtab::runDiagnosticsEnabled(TunnelStatus::active));
}

// versionLine always adds the build in parentheses, so an empty build gives "2.4.0 ()". In the
// device rows, a missing panel version shows as a dash.
TEST_F(AboutRows, VersionLineAndDeviceInfo) {
    EXPECT_EQ(abouttab::versionLine(QStringLiteral("2.4.0"), QStringLiteral("311")),
              QStringLiteral("2.4.0 (311)"));
    EXPECT_EQ(abouttab::versionLine(QStringLiteral("2.4.0"), QString()), QStringLiteral("2.4.0 ()"));
    using Rows = std::vector<abouttab::InfoRow>;
    // The long device ID is cut to its leading segment, 0f8c0b3e.
    EXPECT_EQ(
        abouttab::deviceInfo("2.4.0", "", std::nullopt, "6.1.0", "0f8c0b3e-2a55-4c1e-9d0a-5e3c0e7b9a11"),
        (Rows{{"App version", "2.4.0 ()"},
              {"Panel version", "—"},
              {"Linux version", "6.1.0"},
              {"Device ID", "0f8c0b3e"}}));
    EXPECT_EQ(abouttab::deviceInfo("1", "2", QStringLiteral("7.3"), "6", "abc")[1].value,
              QStringLiteral("7.3"));
    // A short ID such as "abc" comes through whole.
    EXPECT_EQ(abouttab::deviceInfo("1", "2", QStringLiteral("7.3"), "6", "abc")[3].value,
              QStringLiteral("abc"));
}

// Each list item becomes a bullet prefixed with "• ", and the date is passed through. An entry
// with no date, summary or list gets two nullopts and an empty bullet list.
TEST_F(AboutRows, ReleaseEntriesShowWhatTheyHave) {
    VektamorReleaseEntry full{QStringLiteral("2.4.0"), QStringLiteral("2026-11-02"), QStringLiteral("Faster"),
                              QList<QString>{QStringLiteral("One"), QStringLiteral("Two")}};
    VektamorReleaseEntry bare{QStringLiteral("2.3.9"), std::nullopt, std::nullopt, std::nullopt};
    const std::vector<abouttab::Release> releases = abouttab::releases({full, bare});
    ASSERT_EQ(releases.size(), 2u);
    EXPECT_EQ(releases[0].bullets, (QStringList{QStringLiteral("• One"), QStringLiteral("• Two")}));
    EXPECT_EQ(releases[0].date, QStringLiteral("2026-11-02"));
    // The whole release is compared, so the bare entry must carry no extra fields beyond its
    // version.
    EXPECT_EQ(releases[1], (abouttab::Release{QStringLiteral("2.3.9"), std::nullopt, std::nullopt, {}}));
}

// Latency shows its integer part in ms, so 23.9 becomes 23, not 24. Jitter and both speeds keep
// one decimal, even a trailing zero as in 38.0. A result with only a 100% loss set shows a dash in
// every row. A Test server row is appended only when colo is present.
TEST_F(SpeedCardRows, ResultRowsAndHint) {
    VektamorSpeedResult typical;
    typical.latencyMs = 23;
    typical.jitterMs = 1.4;
    typical.downloadMbps = 94.6;
    typical.uploadMbps = 38.0;
    VektamorSpeedResult nothing;
    nothing.latencyLossPct = 100;
    VektamorSpeedResult withColo = typical;
    withColo.latencyMs = 23.9;
    withColo.colo = QStringLiteral("TLL");
    using Rows = std::vector<speedcard::Row>;
    const struct {
        const char* name;
        VektamorSpeedResult result;
        Rows rows;
    } cases[] = {
        {"typical, no server",
         typical,
         {{"Latency", "23 ms"}, {"Jitter", "1.4 ms"}, {"Download", "94.6 Mbps"}, {"Upload", "38.0 Mbps"}}},
        {"nothing measured",
         nothing,
         {{"Latency", "—"}, {"Jitter", "—"}, {"Download", "—"}, {"Upload", "—"}}},
        {"integer part and the server",
         withColo,
         {{"Latency", "23 ms"},
          {"Jitter", "1.4 ms"},
          {"Download", "94.6 Mbps"},
          {"Upload", "38.0 Mbps"},
          {"Test server", "TLL"}}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(speedcard::rows(c.result), c.rows) << c.name;
    // Activating already counts as not connected for the hint; only active gets the
    // through-the-connection text.
    EXPECT_EQ(speedcard::hint(TunnelStatus::activating),
              QStringLiteral("You are not connected, so this measures your normal internet."));
    EXPECT_EQ(speedcard::hint(TunnelStatus::active),
              QStringLiteral("Measures latency, download and upload through your Vektamor connection."));
    // While a test runs, the button shows the running text with its rough duration.
    EXPECT_EQ(speedcard::buttonText(true), QStringLiteral("Testing… about 25 s"));
}

// An outcome with a value passes, with its integer part in ms: 37.9 gives "37 ms". An outcome
// without one fails. A check still measuring reads "fail …" in the report, yet the summary does
// not count it as a failure.
TEST_F(DiagnosticsRows, OutcomesSummaryAndReport) {
    const DiagnosticsCheck internet = diagnostics::outcome(QStringLiteral("Internet"), 37.9);
    const DiagnosticsCheck panel = diagnostics::outcome(QStringLiteral("Vektamor servers"), std::nullopt);
    const DiagnosticsCheck pending = diagnostics::measuring(QStringLiteral("Tallinn"));
    EXPECT_EQ(internet.detail, QStringLiteral("37 ms"));
    // Two outcomes built from the same inputs must still get different ids.
    EXPECT_NE(internet.id, diagnostics::outcome(QStringLiteral("Internet"), 37.9).id);
    EXPECT_EQ(
        diagnostics::reportLines({internet, panel, pending}),
        (QStringList{QStringLiteral("Internet: ok 37 ms"), QStringLiteral("Vektamor servers: fail Problem"),
                     QStringLiteral("Tallinn: fail …")}));

    using diagnostics::Summary;
    // No checks give no summary, and so do any checks when the second argument is true. Otherwise
    // one failure makes problemsFound, and all else is allPassed.
    EXPECT_EQ(diagnostics::summary({}, false), Summary::none);
    EXPECT_EQ(diagnostics::summary({internet, panel}, true), Summary::none);
    EXPECT_EQ(diagnostics::summary({internet, panel}, false), Summary::problemsFound);
    EXPECT_EQ(diagnostics::summary({internet, pending}, false), Summary::allPassed)
        << "a check without an outcome is not a failure";

    // A true first argument wins. Otherwise the second argument picks "Run diagnostics" over "Run
    // again".
    EXPECT_EQ(diagnostics::runButtonTitle(true, false), QStringLiteral("Measuring"));
    EXPECT_EQ(diagnostics::runButtonTitle(false, true), QStringLiteral("Run diagnostics"));
    EXPECT_EQ(diagnostics::runButtonTitle(false, false), QStringLiteral("Run again"));
    // The report section needs at least one check and a true third argument; with no checks it
    // stays hidden even then.
    EXPECT_FALSE(diagnostics::reportSectionVisible({internet}, false, false));
    EXPECT_TRUE(diagnostics::reportSectionVisible({internet}, false, true));
    EXPECT_FALSE(diagnostics::reportSectionVisible({}, false, true));

    // Sending is off while the first argument is true, and off once a message is set, unless the
    // third argument is true.
    const std::optional<QString> sent = QStringLiteral("Report sent. Support can now see these results.");
    EXPECT_TRUE(diagnostics::sendEnabled(false, std::nullopt, false));
    EXPECT_FALSE(diagnostics::sendEnabled(true, std::nullopt, false));
    EXPECT_FALSE(diagnostics::sendEnabled(false, sent, false)) << "one report per run";
    EXPECT_TRUE(diagnostics::sendEnabled(false, QStringLiteral("offline"), true))
        << "a failure may be retried";
}

// Only servers with both a public address and a port become targets, in input order. A set TCP
// bridge port replaces the port, so Tallinn is reached on 443 instead of 51820. Riga lacks an
// address and Oslo a port, so both drop out.
TEST(DiagnosticsTargets, ServersWithAnAddressAndAPortBridgeFirst) {
    VektamorNode both;
    both.name = QStringLiteral("Tallinn");
    both.publicIp = QStringLiteral("203.0.113.5");
    both.port = 51820;
    both.tcpBridgePort = 443;
    VektamorNode noAddress;
    noAddress.name = QStringLiteral("Riga");
    noAddress.port = 51820;
    VektamorNode noPort;
    noPort.name = QStringLiteral("Oslo");
    noPort.publicIp = QStringLiteral("203.0.113.7");
    VektamorNode portOnly;
    portOnly.name = QStringLiteral("Tartu");
    portOnly.publicIp = QStringLiteral("203.0.113.8");
    portOnly.port = 51821;
    EXPECT_EQ(
        diagnostics::serverTargets({both, noAddress, noPort, portOnly}),
        (std::vector<diagnostics::Target>{{QStringLiteral("Tallinn"), QStringLiteral("203.0.113.5"), 443},
                                          {QStringLiteral("Tartu"), QStringLiteral("203.0.113.8"), 51821}}));
}
