/*
 * Tests the sign-in view model as pure functions: the snapshots are built by hand and passed to
 * signInModel or signInUsername, with no store or widget involved. The tests cover when the button
 * is enabled and what it reads, how the typed user name is trimmed before it is sent, and when the
 * panel version line and the maintenance banner appear. They also check that the consent texts
 * follow the language setting. The fixture starts in English; the last test switches language
 * through m_defaults.
 */
#include "EnglishTexts.h"
#include "ui/account/SignInViewModel.h"

#include <gtest/gtest.h>

namespace {

using SignInModelTest = EnglishTexts;

// The button needs both fields non-empty exactly as typed, so a user name of three spaces still
// enables it. A busy connection disables the button whatever is typed, and turns on the spinner
// and the progress text with it.
TEST_F(SignInModelTest, ButtonNeedsBothTextsAsTypedAndAnIdleStore) {
    const struct {
        const char* name;
        bool busy;
        const char* user;
        const char* password;
        bool enabled;
        const char* text;
    } rows[] = {
        {"both empty", false, "", "", false, "Sign in"},
        {"no password", false, "a", "", false, "Sign in"},
        {"no user name", false, "", "p", false, "Sign in"},
        {"one character each", false, "a", "p", true, "Sign in"},
        {"user name of spaces", false, "   ", "p", true, "Sign in"},
        {"busy", true, "alice", "secret", false, "Signing in…"},
    };
    for (const auto& row : rows) {
        ConnectionSnapshot connection;
        connection.busy = row.busy;
        // The session snapshot stays default, so across the rows only the busy flag and the typed
        // pair vary.
        const SignInModel model =
            signInModel({}, connection, {QString::fromUtf8(row.user), QString::fromUtf8(row.password)});
        EXPECT_EQ(model.buttonEnabled, row.enabled) << row.name;
        EXPECT_EQ(model.buttonText, QString::fromUtf8(row.text)) << row.name;
        EXPECT_EQ(model.showSpinner, row.busy) << row.name;
    }
}

// Only spaces and tabs at the two ends go, Unicode spaces such as no-break and em space included;
// inner spaces stay. A line break at an end is kept, so "\nalice\n " is sent as "\nalice\n", and a
// name of spaces alone becomes empty.
TEST_F(SignInModelTest, UserNameLosesSpacesAndTabsAtBothEndsOnly) {
    const struct {
        const char* name;
        QString typed;
        QString sent;
    } rows[] = {
        {"plain", "alice", "alice"},
        {"spaces and tabs", " \talice \t", "alice"},
        {"inner space kept", " al ice ", "al ice"},
        {"no-break and em spaces", QString::fromUtf8("\u00A0alice\u2003"), "alice"},
        {"line breaks stay", "\nalice\n ", "\nalice\n"},
        {"spaces only", "   ", ""},
    };
    for (const auto& row : rows)
        EXPECT_EQ(signInUsername(row.typed), row.sent) << row.name;
}

TEST_F(SignInModelTest, PanelVersionLineAndBanner) {
    SessionSnapshot s;
    // A default session has no panel version and no maintenance flag, so neither the line nor the
    // banner shows.
    SignInModel model = signInModel(s, {}, {});
    EXPECT_FALSE(model.showPanelVersion);
    EXPECT_FALSE(model.showBanner);
    s.panelVersion = "2.7";
    s.maintenance = true;
    model = signInModel(s, {}, {});
    EXPECT_TRUE(model.showPanelVersion);
    // The version is wrapped in a sentence with its own full stop: "2.7" reads "Panel server
    // v2.7.".
    EXPECT_EQ(model.panelVersionText, "Panel server v2.7.");
    EXPECT_TRUE(model.showBanner);
}

TEST_F(SignInModelTest, ConsentTextsSpeakOfThisComputerInBothLanguages) {
    // Each language's consent and allow texts must name no platform, only this computer.
    for (const char* language : {"en", "et"}) {
        m_defaults->setValue("VektamorLanguage", language);
        const SignInModel model = signInModel({}, {}, {});
        for (const QString& text : {model.consentText, model.allowText}) {
            EXPECT_FALSE(text.contains("Mac")) << language << ": " << text.toStdString();
            EXPECT_FALSE(text.contains("macOS")) << language << ": " << text.toStdString();
        }
    }
    // The two consent texts must differ, which proves the Estonian setting is read at all; without
    // this check the loop above would also pass with English texts in both languages.
    m_defaults->setValue("VektamorLanguage", "en");
    const QString english = signInModel({}, {}, {}).consentText;
    m_defaults->setValue("VektamorLanguage", "et");
    EXPECT_NE(signInModel({}, {}, {}).consentText, english) << "the Estonian text is found";
}

} // namespace
