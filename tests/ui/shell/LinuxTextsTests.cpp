// Texts the program shows on Linux: none calls this computer a Mac, names macOS or points at a
// menu bar, in English or Estonian, and where the desktop has no tray none promises a tray icon.
#include "app/TestAppServices.h"
#include "config/Translate.h"
#include "platform/MemoryUserDefaults.h"
#include "platform/StringsTable.h"
#include "ui/account/VektamorAdvancedTab.h"
#include "ui/home/cards/DevicesViewModel.h"
#include "ui/home/cards/ModeViewModel.h"
#include "ui/shell/ShellViewModels.h"

#include <QRegularExpression>
#include <functional>
#include <gtest/gtest.h>
#include <vector>

namespace {

// "Mac" as a word (not "macOS" inside a key), "macOS", "menu bar" and the Estonian "Mac…",
// "menüüriba…".
bool namesTheMac(const QString& text) {
    // Built once and matched without regard to case; the word boundary in front of Mac makes that
    // word count only where a word starts.
    static const QRegularExpression mac(QStringLiteral("\\bMac|macOS|menu bar|menüüriba"),
                                        QRegularExpression::CaseInsensitiveOption);
    return mac.match(text).hasMatch();
}

bool promisesATray(const QString& text) {
    // Unlike namesTheMac, this pattern is matched with case, and it is applied only to rows shown
    // without a tray.
    static const QRegularExpression tray(QStringLiteral("in the system tray|süsteemisalves|icon in the"));
    return tray.match(text).hasMatch();
}

class LinuxTexts : public ::testing::TestWithParam<const char*> {
protected:
    // The language code from the test parameter goes into the defaults before TestAppServices is
    // made from them, so every text below is produced in that language.
    void SetUp() override {
        auto defaults = std::make_shared<platform::MemoryUserDefaults>();
        defaults->setValue(QStringLiteral("VektamorLanguage"), QString::fromLatin1(GetParam()));
        m_services = std::make_unique<TestAppServices>(defaults);
    }
    void TearDown() override { m_services.reset(); }

    std::unique_ptr<TestAppServices> m_services;
};

// One text to check: where names it in failure traces, text makes it when called, and
// trayAvailable set to false also puts it through the tray check.
struct Shown {
    const char* where;
    std::function<QString()> text;
    bool trayAvailable = true;
};

TEST_P(LinuxTexts, NoScreenTextNamesTheMacOrPromisesAMissingTray) {
    const TrackedTunnel up{QStringLiteral("Vektamor"), TunnelStatus::active};
    // A non-admin member's snapshot, passed to devicesModel for a device without a host name.
    StoreSnapshot member;
    member.session.isAdmin = false;
    const auto& toggles = advancedtab::protectionToggles();
    std::vector<Shown> shown{
        {"quit question", [] { return confirmAndQuitInfo(std::nullopt, true); }},
        {"quit question, tunnel up", [&] { return confirmAndQuitInfo(up, true); }},
        {"quit question without tray", [] { return confirmAndQuitInfo(std::nullopt, false); }, false},
        {"quit question without tray, tunnel up", [&] { return confirmAndQuitInfo(up, false); }, false},
        {"Resilient mode", [] { return modeSubtitle(QStringLiteral("flux")); }},
        {"own device without a host name",
         [&] { return devicesModel(member, false, {}).rows.value(0).name; }},
        {"Pelorin routing",
         [] { return translate(advancedtab::explanation(advancedtab::pelorinToggle(), true)); }},
    };
    // Each protection toggle's explanation is checked twice, with a tray and without, so the list
    // grows by two rows per toggle.
    for (const advancedtab::Toggle& toggle : toggles) {
        for (const bool tray : {true, false})
            shown.push_back({toggle.objectName,
                             [&toggle, tray] { return translate(advancedtab::explanation(toggle, tray)); },
                             tray});
    }
    for (const Shown& row : shown) {
        SCOPED_TRACE(row.where);
        const QString text = row.text();
        // An empty text would pass both pattern checks, so each row must produce some text.
        EXPECT_FALSE(text.isEmpty());
        EXPECT_FALSE(namesTheMac(text)) << text.toStdString();
        if (!row.trayAvailable) {
            EXPECT_FALSE(promisesATray(text)) << text.toStdString();
        }
    }
}

// Every test above runs once in English and once in Estonian.
INSTANTIATE_TEST_SUITE_P(Languages, LinuxTexts, ::testing::Values("en", "et"));

// The strings tables' texts are shown as they are, in every language.
TEST(LinuxTextsTables, NoStringsTableTextNamesTheMac) {
    for (const auto table :
         {platform::generalStringsTable(), platform::tunnelStringsTable(), platform::managerStringsTable()}) {
        for (const platform::LocalizedEntry& entry : table) {
            // Built from the entry's data and size as UTF-8, so Estonian letters reach the pattern
            // intact.
            const QString text = QString::fromUtf8(entry.text.data(), qsizetype(entry.text.size()));
            EXPECT_FALSE(namesTheMac(text)) << entry.key << ": " << text.toStdString();
        }
    }
}

} // namespace
