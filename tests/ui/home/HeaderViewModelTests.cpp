/*
 * Checks the header's pure view model: the status pill's text and colours, the notification bell,
 * the account and diagnostics buttons, and the language menu. snapshot() builds a StoreSnapshot
 * with only the signed-in flag and the tunnel status set. Each test then adjusts the session or
 * connection fields it needs before passing those two parts to headerStatusText or headerModel. In
 * the status table, several rows also carry the flags of a later row, so the table shows which
 * condition outranks which.
 */
#include "config/Theme.h"
#include "ui/common/Palette.h"
#include "ui/home/HeaderViewModel.h"

#include <gtest/gtest.h>

namespace {

StoreSnapshot snapshot(bool signedIn, TunnelStatus status = TunnelStatus::inactive) {
    StoreSnapshot s;
    s.session.signedIn = signedIn;
    s.connection.status = status;
    return s;
}

TEST(HeaderStatus, FirstMatchingRowWins) {
    // The one dark amber background shared by the Disconnecting, No answer and Reconnecting rows.
    const QColor amberBg = QColor::fromRgb(42, 34, 8);
    const struct {
        const char* name;
        StoreSnapshot in;
        HeaderStatus out;
    } rows[] = {
        {"stopping wins even while active",
         [] {
             // The status is still active, but stopping makes the pill read Disconnecting in
             // amber.
             auto s = snapshot(true, TunnelStatus::active);
             s.connection.stopping = true;
             s.connection.connected = false;
             return s;
         }(),
         {QString::fromUtf8("Disconnecting…"), Theme::amber(), amberBg}},
        {"connected with no answer",
         [] {
             // A silent link outranks plain connected and turns the pill amber.
             auto s = snapshot(true, TunnelStatus::active);
             s.connection.connected = true;
             s.connection.linkSilent = true;
             return s;
         }(),
         {"No answer", Theme::amber(), amberBg}},
        {"connected",
         [] {
             auto s = snapshot(true, TunnelStatus::active);
             s.connection.connected = true;
             return s;
         }(),
         {"Connected", Theme::green(), QColor::fromRgb(15, 42, 28)}},
        {"reconnect while the dashboard counts as connected",
         [] {
             // Connecting while the dashboard already counts as connected reads Reconnecting, not
             // Connecting.
             auto s = snapshot(true, TunnelStatus::reasserting);
             s.connection.connecting = true;
             s.connection.dashboardConnected = true;
             return s;
         }(),
         {"Reconnecting", Theme::amber(), amberBg}},
        {"connecting signed in",
         [] {
             auto s = snapshot(true, TunnelStatus::activating);
             s.connection.connecting = true;
             return s;
         }(),
         {"Connecting", Theme::blue(), QColor::fromRgb(15, 29, 56)}},
        {"connecting signed out reads disconnected",
         [] {
             // Signed out, an activating tunnel still reads Disconnected, with the same slate
             // colours as idle.
             auto s = snapshot(false, TunnelStatus::activating);
             s.connection.connecting = true;
             return s;
         }(),
         {"Disconnected", Palette::slate(), QColor::fromRgb(22, 32, 51)}},
        {"idle", snapshot(true), {"Disconnected", Palette::slate(), QColor::fromRgb(22, 32, 51)}},
    };
    for (const auto& row : rows)
        EXPECT_EQ(headerStatusText(row.in.session, row.in.connection), row.out)
            << row.name << ": " << headerStatusText(row.in.session, row.in.connection).text.toStdString();
}

TEST(HeaderModel, BellBadgeTintAndAccessibleName) {
    const struct {
        qint64 unread;
        const char* badge;
        QColor tint;
        const char* name;
    } rows[] = {
        {0, "", QColor::fromRgb(180, 194, 224), "Notifications"},
        {-3, "", QColor::fromRgb(180, 194, 224), "Notifications"},
        {1, "1", Theme::text(), "Notifications, 1"},
        {7, "7", Theme::text(), "Notifications, 7"},
        {9, "9", Theme::text(), "Notifications, 9"},
        {10, "9+", Theme::text(), "Notifications, 10"},
        {12, "9+", Theme::text(), "Notifications, 12"},
    };
    for (const auto& row : rows) {
        StoreSnapshot s = snapshot(true);
        s.session.unread = row.unread;
        const HeaderModel model = headerModel(s.session, s.connection);
        EXPECT_EQ(model.bellBadge, row.badge) << row.unread;
        EXPECT_EQ(model.bellTint, row.tint) << row.unread;
        EXPECT_EQ(model.bellAccessibleName, row.name) << row.unread;
    }
}

TEST(HeaderModel, AccountButtonsOnlyWhileSignedInDiagnosticsOffWhileActive) {
    const struct {
        const char* name;
        bool signedIn;
        TunnelStatus status;
        bool buttons;
        bool diagnostics;
    } rows[] = {
        {"signed out", false, TunnelStatus::inactive, false, true},
        {"signed in idle", true, TunnelStatus::inactive, true, true},
        {"signed in connecting", true, TunnelStatus::activating, true, true},
        {"signed in active", true, TunnelStatus::active, true, false},
    };
    for (const auto& row : rows) {
        const HeaderModel model = headerModel(snapshot(row.signedIn, row.status).session,
                                              snapshot(row.signedIn, row.status).connection);
        EXPECT_EQ(model.showAccountButtons, row.buttons) << row.name;
        EXPECT_EQ(model.diagnosticsEnabled, row.diagnostics) << row.name;
        if (row.diagnostics) {
            EXPECT_EQ(model.diagnosticsTint, QColor::fromRgb(127, 176, 255)) << row.name;
        } else {
            // The disabled tint is slate at half opacity, so its colour and alpha are compared
            // separately.
            EXPECT_EQ(model.diagnosticsTint.rgb(), Palette::slate().rgb()) << row.name;
            EXPECT_NEAR(model.diagnosticsTint.alphaF(), 0.5, 0.01) << row.name;
        }
    }
}

TEST(HeaderModel, LanguageCodeAndCheckedItem) {
    // For every language the menu lists English then Eesti. The code is "ET" for Estonian and "EN"
    // for every other language, and the checked item follows the same rule.
    for (VektamorLanguage language : allVektamorLanguages) {
        StoreSnapshot s = snapshot(false);
        s.session.language = language;
        const HeaderModel model = headerModel(s.session, s.connection);
        const bool et = language == VektamorLanguage::et;
        EXPECT_EQ(model.languageCode, et ? "ET" : "EN");
        ASSERT_EQ(model.languages.size(), 2);
        EXPECT_EQ(model.languages[0].name, "English");
        EXPECT_EQ(model.languages[1].name, "Eesti");
        EXPECT_EQ(model.languages[0].checked, !et);
        EXPECT_EQ(model.languages[1].checked, et);
    }
}

} // namespace
