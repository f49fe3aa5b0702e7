/*
 * Tests for three card view models: devices, kill switch and local sites. Each is a function from
 * a hand-built StoreSnapshot, plus extra arguments for devices, to a plain struct of texts,
 * colours and flags. No store or widget is built; the tests compare fields directly. The sessions
 * helper produces numbered device sessions with distinct ids and hostnames.
 */
#include "config/Theme.h"
#include "ui/common/Palette.h"
#include "ui/home/cards/DevicesViewModel.h"
#include "ui/home/cards/KillSwitchViewModel.h"
#include "ui/home/cards/LocalSitesViewModel.h"

#include <gtest/gtest.h>

namespace {

QList<VektamorDeviceSession> sessions(int count) {
    QList<VektamorDeviceSession> list;
    for (int i = 0; i < count; ++i) {
        VektamorDeviceSession d;
        d.sessionId = QString::number(i);
        d.hostname = QStringLiteral("host-%1").arg(i);
        list.append(d);
    }
    return list;
}

} // namespace

TEST(DevicesModelTest, RowsAndTheShowAllButton) {
    struct Row {
        int devices;
        bool showAll;
        qsizetype rows;
        std::optional<QString> button;
    };
    // An admin sees at most three rows unless showAll is set. The "Show all" button appears only
    // when more than three devices exist and showAll is off, and the count always covers every
    // device.
    const std::vector<Row> rows{{5, false, 3, QStringLiteral("Show all 5 devices")},
                                {5, true, 5, std::nullopt},
                                {3, false, 3, std::nullopt},
                                {4, false, 3, QStringLiteral("Show all 4 devices")},
                                {1, false, 1, std::nullopt}};
    for (const Row& row : rows) {
        StoreSnapshot s;
        s.session.isAdmin = true;
        s.session.devices = sessions(row.devices);
        const DevicesModel m = devicesModel(s, row.showAll, QStringLiteral("me"));
        EXPECT_EQ(m.rows.size(), row.rows) << row.devices;
        EXPECT_EQ(m.showAll, row.button) << row.devices;
        EXPECT_EQ(m.count, QString::number(row.devices)) << "the count counts every device";
        EXPECT_EQ(m.countColor, Palette::green());
    }
}

TEST(DevicesModelTest, EmptyListsAndMembers) {
    StoreSnapshot s;
    s.session.isAdmin = true;
    s.session.devicesLoading = true;
    // The empty-list text depends on whether devices are still loading.
    EXPECT_EQ(devicesModel(s, false, {}).message, QStringLiteral("Loading devices…"));
    s.session.devicesLoading = false;
    EXPECT_EQ(devicesModel(s, false, {}).message, QStringLiteral("No other devices are signed in."));

    // A non-admin gets a single row for this device, named by the third argument, even with five
    // sessions present. The count text says "This device only" and a note is shown.
    s.session.isAdmin = false;
    s.session.devices = sessions(5);
    const DevicesModel member = devicesModel(s, false, QStringLiteral("workstation"));
    ASSERT_EQ(member.rows.size(), 1);
    EXPECT_EQ(member.rows[0].name, QStringLiteral("workstation"));
    EXPECT_EQ(member.rows[0].detail, QStringLiteral("This device"));
    EXPECT_EQ(member.count, QStringLiteral("This device only"));
    EXPECT_TRUE(member.note);
    // An empty device name falls back to "Computer".
    EXPECT_EQ(devicesModel(s, false, {}).rows[0].name, QStringLiteral("Computer"));
}

TEST(DeviceRowTest, NameAndDetailFromWhatTheSessionHolds) {
    VektamorDeviceSession bare;
    // A session with no fields is named "Device". An unparsable date gives an empty detail, just
    // like a missing one.
    EXPECT_EQ(deviceRow(bare).name, QStringLiteral("Device"));
    EXPECT_EQ(deviceRow(bare).detail, QString());
    bare.lastActiveAt = QStringLiteral("not a date");
    EXPECT_EQ(deviceRow(bare).detail, QString());

    VektamorDeviceSession typed;
    typed.deviceType = QStringLiteral("linux");
    // An empty hostname falls back to the device type. The detail is the type, " · " and a
    // formatted time, and only the prefix and the year digits are checked.
    typed.hostname = QStringLiteral("");
    typed.lastActiveAt = QStringLiteral("2026-03-04T10:00:00Z");
    const DeviceRow row = deviceRow(typed);
    EXPECT_EQ(row.name, QStringLiteral("linux"));
    EXPECT_TRUE(row.detail.startsWith(QStringLiteral("linux · "))) << row.detail.toStdString();
    EXPECT_TRUE(row.detail.contains(QStringLiteral("2026"))) << row.detail.toStdString();
}

TEST(KillSwitchModelTest, LookFollowsTheSwitchNoteTheTunnel) {
    StoreSnapshot s;
    // Switch off and tunnel idle: slate and navy colours, no note, and enabled.
    KillSwitchModel m = killSwitchModel(s);
    EXPECT_FALSE(m.filledIcon);
    EXPECT_EQ(m.icon, Palette::slate());
    EXPECT_EQ(m.iconTile, Palette::navy());
    EXPECT_EQ(m.cardFill, Palette::ink());
    EXPECT_EQ(m.outline, Theme::stroke());
    EXPECT_FALSE(m.note);
    EXPECT_TRUE(m.enabled);

    s.connection.killSwitch = true;
    // With the switch on and the tunnel active, the rose look and the reconnect note apply.
    s.connection.status = TunnelStatus::active;
    m = killSwitchModel(s);
    EXPECT_TRUE(m.filledIcon);
    EXPECT_EQ(m.icon, Palette::rose());
    EXPECT_EQ(m.iconTile, QColor(58, 20, 32));
    EXPECT_EQ(m.cardFill, QColor(26, 13, 20));
    EXPECT_EQ(m.outline, QColor(90, 35, 48));
    EXPECT_EQ(m.note, QStringLiteral("Changing it reconnects the VPN."));

    // The unary + turns each captureless lambda into a plain function pointer, so both have one
    // type and fit in one list.
    for (auto set : {+[](StoreSnapshot& x) { x.connection.connecting = true; },
                     +[](StoreSnapshot& x) { x.connection.stopping = true; }}) {
        StoreSnapshot busy = s;
        set(busy);
        // Connecting or stopping disables the switch, but its colours still follow the switch
        // value.
        EXPECT_FALSE(killSwitchModel(busy).enabled);
        EXPECT_EQ(killSwitchModel(busy).icon, Palette::rose()) << "the look still follows the value";
    }
}

TEST(LocalSitesModelTest, SwitchPickerAndError) {
    StoreSnapshot s;
    LocalSitesModel m = localSitesModel(s);
    EXPECT_FALSE(m.on);
    EXPECT_FALSE(m.switchEnabled);
    EXPECT_FALSE(m.picker);
    EXPECT_TRUE(m.subtitle.startsWith(QStringLiteral("No destination country")));

    VektamorOrderlessAccess access;
    access.entitled = true;
    access.enabled = true;
    access.countries = QList<VektamorOrderlessCountry>{{QStringLiteral("ee"), QStringLiteral("EE"), false}};
    s.session.orderless = access;
    m = localSitesModel(s);
    // A list where every country is marked unavailable counts as no countries: no picker and a
    // disabled switch, while on still follows enabled.
    EXPECT_FALSE(m.picker) << "all countries unavailable reads as none";
    EXPECT_FALSE(m.switchEnabled);
    EXPECT_TRUE(m.on);

    // An unknown availability counts as available. The blank name makes displayName show "EE"
    // instead.
    access.countries =
        QList<VektamorOrderlessCountry>{{QStringLiteral("ee"), QStringLiteral(" "), true},
                                        {QStringLiteral("lv"), QStringLiteral("Latvia"), std::nullopt}};
    s.session.orderless = access;
    s.session.orderlessCountry = QStringLiteral("lv");
    s.session.orderlessError = QStringLiteral("refused");
    m = localSitesModel(s);
    EXPECT_TRUE(m.picker);
    EXPECT_TRUE(m.switchEnabled);
    ASSERT_EQ(m.countries.size(), 2);
    EXPECT_EQ(m.countries[0].displayName(), QStringLiteral("EE"));
    // "lv" is the second country, so the selection is 1. An unlisted code gives -1.
    EXPECT_EQ(m.selected, 1);
    EXPECT_EQ(m.error, QStringLiteral("refused"));
    s.session.orderlessCountry = QStringLiteral("fi");
    EXPECT_EQ(localSitesModel(s).selected, -1);

    s.session.orderlessBusy = true;
    // A pending request disables both the switch and the picker.
    m = localSitesModel(s);
    EXPECT_FALSE(m.switchEnabled);
    EXPECT_FALSE(m.pickerEnabled);

    // countryPick asks for a request only while the feature is enabled. Otherwise the pick is only
    // kept.
    EXPECT_TRUE(countryPick(s, QStringLiteral("ee")).request);
    access.enabled = false;
    s.session.orderless = access;
    EXPECT_FALSE(countryPick(s, QStringLiteral("ee")).request) << "while off a pick is only remembered";
}
