/*
 * Tests how the store reads its saved settings when it is built, writes them back through its
 * setters, and reports settings it could not read or save. Every test builds stores with the
 * fixture's makeStore over the fixture's fake defaults, secret store, panel, login item and
 * notifier, so values can be seeded first and the writes and calls inspected afterwards. Values
 * must be stored before makeStore, because the store reads its keys while it is being built.
 * Table-driven tests reinstall the services or remove keys between rows, so one row's values never
 * reach the next. settle() runs queued work, which lets deferred signals and panel calls be
 * counted.
 */
#include "app/StoreTestSupport.h"

#include "app/DayHistory.h"
#include "app/StoreTestDoor.h"
#include "config/Translate.h"

#include "platform/FileUserDefaults.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QSignalSpy>
#include <QTemporaryDir>

namespace {

using StoreSettingsTest = StoreFixture;

// One row of the reading table: stored seeds the fresh defaults before the store exists, check
// inspects the built store, and name labels failures through SCOPED_TRACE.
struct ReadCase {
    const char* name;
    std::function<void(platform::UserDefaults&)> stored;
    std::function<void(const VektamorStore&)> check;
};

// Each saved key, missing, well formed and of the wrong kind.
TEST_F(StoreSettingsTest, ConstructionReadsEveryKeyByItsKind) {
    // A list whose second entry is a number, used to show that one non-text entry makes the whole
    // bypass list read as empty rather than being filtered out.
    const QVariantList mixed{QStringLiteral("10.0.0.0/8"), 5};
    const std::vector<ReadCase> cases = {
        {"nothing stored", [](auto&) {},
         [](const VektamorStore& s) {
             // The baseline with nothing stored: pelorin routing, the disconnect alert and
             // remember-me are on, the other switches are off, lists are empty, the mode is
             // "normal" and the tunnel is inactive.
             EXPECT_TRUE(s.pelorinRouting());
             EXPECT_TRUE(s.disconnectAlert());
             EXPECT_FALSE(s.killSwitch());
             EXPECT_FALSE(s.httpsTransport());
             EXPECT_FALSE(s.openAtLogin());
             EXPECT_EQ(s.selectedNodeId(), std::nullopt);
             EXPECT_TRUE(s.bypassHosts().isEmpty());
             EXPECT_TRUE(s.layoutOrder().isEmpty());
             EXPECT_TRUE(s.dayHistory().buckets.empty());
             EXPECT_TRUE(s.releases().isEmpty());
             EXPECT_EQ(s.connectionMode(), "normal");
             EXPECT_TRUE(s.rememberMe());
             EXPECT_EQ(s.status(), TunnelStatus::inactive);
         }},
        {"Booleans stored",
         [](auto& d) {
             d.setValue("VektamorPelorinRouting", false);
             d.setValue("VektamorDisconnectAlert", false);
             d.setValue("VektamorKillSwitch", true);
             d.setValue("VektamorHttpsTransport", true);
             d.setValue("VektamorOpenAtLogin", true);
         },
         [](const VektamorStore& s) {
             EXPECT_FALSE(s.pelorinRouting());
             EXPECT_FALSE(s.disconnectAlert());
             EXPECT_TRUE(s.killSwitch());
             EXPECT_TRUE(s.httpsTransport());
             EXPECT_TRUE(s.openAtLogin());
         }},
        {"numbers: the Boolean reading takes them, the Bool-only keys do not",
         [](auto& d) {
             // Pelorin routing and the disconnect alert stay at their default true despite a
             // stored 0, so they accept only a real Boolean, while the kill switch reads 1 as
             // true; open-at-login's 0 matches its default either way.
             d.setValue("VektamorPelorinRouting", 0);
             d.setValue("VektamorDisconnectAlert", 0);
             d.setValue("VektamorKillSwitch", 1);
             d.setValue("VektamorOpenAtLogin", 0);
         },
         [](const VektamorStore& s) {
             EXPECT_TRUE(s.pelorinRouting());
             EXPECT_TRUE(s.disconnectAlert());
             EXPECT_TRUE(s.killSwitch());
             EXPECT_FALSE(s.openAtLogin());
         }},
        {"texts where Booleans belong",
         [](auto& d) {
             // Texts are never turned into Booleans: "false" leaves pelorin routing at true, and
             // "yes" and "true" leave the kill switch and HTTPS at their default false.
             d.setValue("VektamorPelorinRouting", QStringLiteral("false"));
             d.setValue("VektamorKillSwitch", QStringLiteral("yes"));
             d.setValue("VektamorHttpsTransport", QStringLiteral("true"));
         },
         [](const VektamorStore& s) {
             EXPECT_TRUE(s.pelorinRouting());
             EXPECT_FALSE(s.killSwitch());
             EXPECT_FALSE(s.httpsTransport());
         }},
        {"selected server and bypass list",
         [](auto& d) {
             d.setValue("VektamorSelectedNode", QStringLiteral("n2"));
             d.setValue("VektamorBypassHosts",
                        QStringList{QStringLiteral("10.0.0.0/8"), QStringLiteral("a.example")});
         },
         [](const VektamorStore& s) {
             EXPECT_EQ(s.selectedNodeId(), QStringLiteral("n2"));
             EXPECT_EQ(s.bypassHosts(), (QStringList{"10.0.0.0/8", "a.example"}));
         }},
        {"selected server as a number, bypass list with a number in it",
         [&](auto& d) {
             // A number for the node reads as no selection, and the mixed list reads as an empty
             // bypass list.
             d.setValue("VektamorSelectedNode", 7);
             d.setValue("VektamorBypassHosts", mixed);
         },
         [](const VektamorStore& s) {
             EXPECT_EQ(s.selectedNodeId(), std::nullopt);
             EXPECT_TRUE(s.bypassHosts().isEmpty());
         }},
        {"layout maps: good and spoilt by one value",
         [](auto& d) {
             // Every value in a layout map must be a string list: the order map is kept, while the
             // single text value under "connected" makes the whole hidden map read as empty.
             d.setValue("VektamorLayoutOrder", QVariantMap{{"home", QStringList{"steps", "mode"}}});
             d.setValue("VektamorLayoutHidden",
                        QVariantMap{{"home", QStringList{"mode"}}, {"connected", QStringLiteral("steps")}});
         },
         [](const VektamorStore& s) {
             EXPECT_EQ(s.layoutOrder().value("home"), (QStringList{"steps", "mode"}));
             EXPECT_TRUE(s.layoutHidden().isEmpty());
         }},
        {"day history and releases that do not decode",
         [](auto& d) {
             // One field of the wrong kind (a text start, a numeric version) makes the whole
             // history or release list decode as empty, not partly filled.
             d.setValue("VektamorDayHistory", QByteArray("{\"buckets\": [{\"start\": \"x\"}]}"));
             d.setValue("VektamorReleases", QByteArray("[{\"version\": 3}]"));
         },
         [](const VektamorStore& s) {
             EXPECT_TRUE(s.dayHistory().buckets.empty());
             EXPECT_TRUE(s.releases().isEmpty());
         }},
        {"releases stored as a text, not data",
         [](auto& d) { d.setValue("VektamorReleases", QStringLiteral("[{\"version\": \"1.0\"}]")); },
         [](const VektamorStore& s) { EXPECT_TRUE(s.releases().isEmpty()); }},
        {"day history and releases that decode",
         [](auto& d) {
             VektamorDayHistory history;
             // A single recorded sample yields exactly one bucket after the round trip through
             // toJson, which the check below counts.
             history.record(42.0, 1'800'000'000);
             d.setValue("VektamorDayHistory", history.toJson());
             d.setValue("VektamorReleases", QByteArray("[{\"version\": \"1.2\", \"title\": \"Fixes\"}]"));
         },
         [](const VektamorStore& s) {
             EXPECT_EQ(s.dayHistory().buckets.size(), 1u);
             ASSERT_EQ(s.releases().size(), 1);
             EXPECT_EQ(s.releases().first().version, "1.2");
         }},
    };
    for (const ReadCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Fresh English defaults and reinstalled services for each row, so the store below sees
        // only this row's values.
        auto defaults = TestAppServices::englishDefaults();
        m_defaults = defaults;
        reinstallServices();
        // Seeded after reinstallServices and before makeStore, because the store reads these keys
        // only while it is being built.
        c.stored(*defaults);
        // Snapshot of the one key compared after construction, taken even when it is absent, so an
        // added key would show as well.
        const QVariant layoutHidden = defaults->value("VektamorLayoutHidden");
        const auto store = makeStore();
        c.check(*store);
        // Reading never rewrites or drops a value, however it reads.
        EXPECT_EQ(defaults->value("VektamorLayoutHidden"), layoutHidden);
    }
    // Summed over every row, construction alone never called the panel or the login item hook and
    // never asked for notification permission.
    EXPECT_EQ(m_panel.calls.size(), 0u);
    EXPECT_TRUE(m_loginItem.calls.empty()) << "construction runs no setter hook";
    EXPECT_EQ(m_notifier.authorizationRequests, 0);
}

TEST_F(StoreSettingsTest, SignedInOnlyWithANameAndItsPassword) {
    {
        const auto store = makeStore();
        EXPECT_EQ(store->username(), "");
        EXPECT_FALSE(store->isSignedIn());
        // One lookup in all: with no stored name, no password is looked up.
        EXPECT_EQ(m_secrets->finds, 1) << "only the session token is looked up without a name";
    }
    m_defaults->setValue("VektamorAccountUsername", QStringLiteral("alice"));
    {
        const auto store = makeStore();
        EXPECT_EQ(store->username(), "alice");
        EXPECT_FALSE(store->isSignedIn());
    }
    m_defaults->setValue("VektamorAccountUsername", 42);
    // A password exists for the name while the stored name is a number, so no text name leads to
    // it and the store below stays signed out.
    ASSERT_EQ(keychainSaveCredentials(QStringLiteral("alice"), QStringLiteral("pw")), KeychainSave::kept);
    m_defaults->setValue("VektamorAccountUsername", 42);
    {
        const auto store = makeStore();
        EXPECT_EQ(store->username(), "");
        EXPECT_FALSE(store->isSignedIn());
    }
    // After the fixture's rememberAccount the store reads the name, is signed in and holds the
    // token "tok-1", as the checks show.
    rememberAccount();
    {
        const auto store = makeStore();
        EXPECT_EQ(store->username(), "alice");
        EXPECT_TRUE(store->isSignedIn());
        EXPECT_EQ(store->sessionToken(), QStringLiteral("tok-1"));
    }
}

// Both stored secrets are byte sequences that are not valid text, so neither the password nor the
// session token is taken; the kill switch shows that construction still reads the plain settings.
TEST_F(StoreSettingsTest, SecretsThatAreNotTextReadAsNothing) {
    m_defaults->setValue("VektamorAccountUsername", QStringLiteral("alice"));
    m_secrets->add("com.vektamor.client.account", "alice", QByteArray("\xff\xfe pw", 5));
    m_secrets->add("com.vektamor.client.session", "session", QByteArray("\xc3\x28", 2));
    m_defaults->setValue("VektamorKillSwitch", true);
    const auto store = makeStore();
    EXPECT_FALSE(store->isSignedIn());
    EXPECT_EQ(store->sessionToken(), std::nullopt);
    EXPECT_TRUE(store->killSwitch()) << "the other settings are read as usual";
}

// A token left in the plain defaults is always removed from them at construction: a text token
// replaces the secret, the empty text deletes it, and a non-text value leaves the earlier secret
// in place.
TEST_F(StoreSettingsTest, LegacyTokenMovesIntoTheSecretStore) {
    struct Case {
        const char* name;
        QVariant legacy;
        std::optional<QString> expected;
    };
    for (const Case& c : {Case{"a token", QStringLiteral("legacy-1"), QStringLiteral("legacy-1")},
                          Case{"the empty text deletes", QStringLiteral(""), std::nullopt},
                          Case{"not a text", QVariant(12), QStringLiteral("kept")}}) {
        SCOPED_TRACE(c.name);
        // Every row starts with "kept" in the secret store, so each outcome can be told apart from
        // the seeded token.
        ASSERT_EQ(keychainSaveSessionToken(QStringLiteral("kept")), KeychainSave::kept);
        m_defaults->setValue("VektamorSessionToken", c.legacy);
        const auto store = makeStore();
        EXPECT_FALSE(m_defaults->contains("VektamorSessionToken"));
        EXPECT_EQ(store->sessionToken(), c.expected);
        EXPECT_EQ(keychainReadSessionToken(), c.expected);
    }
}

// The door setters write their key at once and emit their own signal synchronously, while
// changed() is put off to the next turn of the event loop.
TEST_F(StoreSettingsTest, SettersStoreAndSignalOncePerChange) {
    const auto store = makeStore();
    QSignalSpy own(store.get(), &VektamorStore::bypassHostsChanged);
    QSignalSpy any(store.get(), &VektamorStore::changed);
    door(store).setBypassHosts({"1.1.1.1"});
    door(store).setBusy(true);
    EXPECT_EQ(own.count(), 1);
    EXPECT_EQ(any.count(), 0) << "changed() comes on the next turn";
    // Two changes made in the same turn (bypass hosts and busy) produce a single changed() once
    // the queued turn runs.
    settle();
    EXPECT_EQ(any.count(), 1);
    EXPECT_EQ(m_defaults->value("VektamorBypassHosts").toStringList(), QStringList{"1.1.1.1"});

    door(store).setSelectedNodeId(QStringLiteral("n1"));
    EXPECT_EQ(m_defaults->value("VektamorSelectedNode"), QStringLiteral("n1"));
    // Clearing the selection removes the key rather than storing an empty value, so a newly built
    // store reads no selection.
    door(store).setSelectedNodeId(std::nullopt);
    EXPECT_FALSE(m_defaults->contains("VektamorSelectedNode"));
    EXPECT_EQ(makeStore()->selectedNodeId(), std::nullopt);

    // true is already the default here, yet the key is written, unlike the kill switch and HTTPS
    // setters below, which skip an unchanged value.
    store->choosePelorinRouting(true);
    EXPECT_EQ(m_defaults->value("VektamorPelorinRouting"), true) << "written on every set";

    // Choosing a language stores its code and switches translation at once: the English source
    // string no longer comes back unchanged.
    store->chooseLanguage(VektamorLanguage::et);
    EXPECT_EQ(m_defaults->value("VektamorLanguage"), QStringLiteral("et"));
    EXPECT_NE(translate(QStringLiteral("Starting tunnel…")), QStringLiteral("Starting tunnel…"));
    // English is chosen again before the test ends, and it is stored as "en".
    store->chooseLanguage(VektamorLanguage::en);
    EXPECT_EQ(m_defaults->value("VektamorLanguage"), QStringLiteral("en"));
}

// For the kill switch and HTTPS transport, setting the current value writes nothing. A real change
// writes the key, and only while signed in does it also ask the panel for a fresh config, once for
// each real change.
TEST_F(StoreSettingsTest, KillSwitchAndHttpsResyncOnlyOnARealChangeWhileSignedIn) {
    struct Case {
        const char* name;
        std::function<void(VektamorStore&, bool)> set;
        const char* key;
    };
    const std::vector<Case> cases = {
        {"kill switch", [](VektamorStore& s, bool v) { s.chooseKillSwitch(v); }, "VektamorKillSwitch"},
        {"HTTPS transport", [](VektamorStore& s, bool v) { s.chooseHttpsTransport(v); },
         "VektamorHttpsTransport"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each row starts signed out with an empty panel log, so the config counts below belong to
        // this row only.
        m_defaults->remove("VektamorAccountUsername");
        m_panel.calls.clear();
        {
            const auto signedOut = makeStore();
            // false equals the default, so the key must stay absent.
            c.set(*signedOut, false);
            EXPECT_FALSE(m_defaults->contains(c.key)) << "the same value writes nothing";
            c.set(*signedOut, true);
            EXPECT_EQ(m_defaults->value(c.key), true);
            settle();
            EXPECT_EQ(m_panel.count("config"), 0);
            // The key is removed so the signed-in half starts again from the default false.
            m_defaults->remove(c.key);
        }
        rememberAccount();
        const auto store = makeStore();
        c.set(*store, true);
        settle();
        ASSERT_EQ(m_panel.count("config"), 1);
        // The resync request carries signIn set to false.
        EXPECT_EQ(m_panel.last("config")->args.value("signIn"), false);
        // The same value a second time: no further config request follows.
        c.set(*store, true);
        settle();
        EXPECT_EQ(m_panel.count("config"), 1);
        m_defaults->remove(c.key);
    }
}

// Turning the alert off never asks for permission. The first turn on asks, and later turns on,
// even in a second store, do not ask again, so this state outlives any one store.
TEST_F(StoreSettingsTest, NotificationPermissionIsAskedOncePerRun) {
    const auto store = makeStore();
    store->chooseDisconnectAlert(false);
    EXPECT_EQ(m_notifier.authorizationRequests, 0);
    EXPECT_EQ(m_defaults->value("VektamorDisconnectAlert"), false);
    store->chooseDisconnectAlert(true);
    store->chooseDisconnectAlert(true);
    EXPECT_EQ(m_notifier.authorizationRequests, 1);
    const auto second = makeStore();
    second->chooseDisconnectAlert(true);
    EXPECT_EQ(m_notifier.authorizationRequests, 1);
}

// Turning the setting to its current value calls nothing. A real change calls the hook, and when
// the hook fails the store puts the switch and the stored key back without calling the hook again.
TEST_F(StoreSettingsTest, LoginItemFollowsTheSettingAndARefusalIsTakenBack) {
    platform::CaptureSystemLog log;
    const auto store = makeStore();
    store->chooseOpenAtLogin(false);
    EXPECT_TRUE(m_loginItem.calls.empty());
    store->chooseOpenAtLogin(true);
    EXPECT_EQ(m_loginItem.calls, std::vector<bool>{true});
    EXPECT_EQ(m_defaults->value("VektamorOpenAtLogin"), true);

    // This failure has only its text set: it is logged and not shown to the user.
    m_loginItem.failure = StoreLoginItem::Failure{QStringLiteral("no autostart folder")};
    QSignalSpy spy(store.get(), &VektamorStore::openAtLoginChanged);
    store->chooseOpenAtLogin(false);
    EXPECT_EQ(m_loginItem.calls, (std::vector<bool>{true, false}))
        << "the hook ran once, not again on revert";
    EXPECT_TRUE(store->openAtLogin());
    EXPECT_EQ(m_defaults->value("VektamorOpenAtLogin"), true);
    // Two signals: one for the change to false and one for putting it back to true.
    EXPECT_EQ(spy.count(), 2);
    EXPECT_TRUE(log.contains("Login item: no autostart folder"));
    EXPECT_EQ(store->errorMessage(), std::nullopt);
}

// Where no login entry can start the application, turning the setting on would silently do
// nothing at login: the switch goes back off and the user learns what to do.
TEST_F(StoreSettingsTest, OpenAtLoginFromAFolderNoLoginEntryCanNameIsRefusedWithTheReason) {
    // With the failure's second field true, the refusal is also shown to the user, and the switch
    // and the key stay off.
    platform::CaptureSystemLog log;
    const auto store = makeStore();
    // The log check below stops just before the control character in the path, so it does not
    // depend on how that character is logged.
    m_loginItem.failure =
        StoreLoginItem::Failure{QStringLiteral("an autostart entry cannot start the program at /opt/a\x01b"), true};
    store->chooseOpenAtLogin(true);
    EXPECT_FALSE(store->openAtLogin());
    EXPECT_EQ(m_defaults->value("VektamorOpenAtLogin"), false);
    EXPECT_EQ(store->errorMessage(),
              QStringLiteral("Vektamor cannot open at login from this folder: its path holds a character that a "
                             "login entry cannot carry. Move Vektamor to another folder, then try again."));
    EXPECT_TRUE(log.contains("Login item: an autostart entry cannot start the program at /opt/a"));
}

// Settings the start could not read are told once, in the error text the root view shows; with a
// file that cannot be read or replaced, each later change says it was not saved.
TEST_F(StoreSettingsTest, SettingsThatCouldNotBeReadAreToldAtStart) {
    // Each row opens the settings in its own state. The start message is checked, then dismissed,
    // so the one after a kill switch change is seen alone.
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    struct Row {
        const char* name;
        // The settings over the given file, as the start finds them.
        std::function<std::shared_ptr<platform::UserDefaults>(const QString& file)> open;
        // The text expected, given the file; nothing for no message.
        std::function<std::optional<QString>(const QString& file)> told;
        bool changesSaved;
    };
    // Creates the parent folders and is true only when the file opens and every byte is written.
    const auto writeFile = [](const QString& file, const QByteArray& bytes) {
        QDir().mkpath(QFileInfo(file).absolutePath());
        QFile out(file);
        return out.open(QIODevice::WriteOnly) && out.write(bytes) == bytes.size();
    };
    // Finds the one ".damaged-*" copy beside the file; with none or several it returns an empty
    // path, which fails the check made with it.
    const auto keptCopy = [](const QString& file) {
        const QFileInfo info(file);
        const QStringList kept = info.dir().entryList({info.fileName() + ".damaged-*"}, QDir::Files);
        return kept.size() == 1 ? info.dir().filePath(kept[0]) : QString();
    };
    const QString unusable =
        QStringLiteral("The settings file %1 cannot be read or saved. Changes to settings will "
                       "not be kept.");
    const std::vector<Row> rows = {
        {"no file yet",
         [](const QString& file) { return std::make_shared<platform::FileUserDefaults>(file); },
         [](const QString&) { return std::nullopt; }, true},
        {"damaged",
         [&](const QString& file) {
             // Cut-off JSON, so the file cannot be parsed and is set aside as damaged.
             EXPECT_TRUE(writeFile(file, "{\"VektamorKillSwitch\": tru"));
             return std::make_shared<platform::FileUserDefaults>(file);
         },
         [&](const QString& file) -> std::optional<QString> {
             const QString kept = keptCopy(file);
             EXPECT_FALSE(kept.isEmpty());
             return QStringLiteral("The settings could not be read and were reset. The damaged file was kept "
                                   "as %1.")
                 .arg(kept);
         },
         true},
        {"a folder in its place",
         [](const QString& file) {
             // A folder where the file should be, so it can be neither read nor replaced.
             EXPECT_TRUE(QDir().mkpath(file + "/inside"));
             return std::make_shared<platform::FileUserDefaults>(file);
         },
         [&](const QString& file) -> std::optional<QString> { return unusable.arg(file); }, false},
        // Root reads a file of mode 000 all the same: the refusal is the back end's.
        {"unreadable",
         [](const QString& file) {
             // Settings that report an unusable file and carry permission denied as their failure,
             // so the refusal comes from the settings object and not from file modes.
             auto settings = std::make_shared<FaultyUserDefaults>();
             settings->problem = platform::UserDefaults::LoadProblem{
                 platform::UserDefaults::LoadProblem::Kind::unusable, file, QString()};
             settings->failure = std::make_error_code(std::errc::permission_denied);
             return settings;
         },
         [&](const QString& file) -> std::optional<QString> { return unusable.arg(file); }, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Each row gets its own subfolder named after it, so no row sees another's file.
        const QString file = dir.filePath(QString::fromLatin1(row.name) + "/vektamor/defaults.json");
        // The old services are released before new ones are built over this row's settings.
        m_services.reset();
        m_services = std::make_unique<TestAppServices>(
            AppServices::Replacements{row.open(file), m_secrets, m_backend, m_network, nullptr});
        const auto store = makeStore();
        // "No file yet" gives no message, a damaged file names the kept copy, and an unusable one
        // names the file.
        EXPECT_EQ(store->errorMessage(), row.told(file));
        store->dismissError();

        store->chooseKillSwitch(true);
        // Where changes cannot be saved the switch reads back as off and the store says the change
        // was not saved; elsewhere it reads on with no message.
        EXPECT_EQ(store->killSwitch(), row.changesSaved);
        EXPECT_EQ(store->errorMessage(), row.changesSaved
                                             ? std::nullopt
                                             : std::optional<QString>("This change could not be saved."));
    }
}

// The account counts as blocked when its quota is exceeded or it has expired, maintenance follows
// the server info, and the orderless access counts only while signed in.
TEST_F(StoreSettingsTest, DerivedPredicates) {
    const auto store = makeStore();
    EXPECT_FALSE(store->isAccountBlocked());
    EXPECT_FALSE(store->isMaintenance());
    VektamorAccountPlan plan;
    plan.quotaExceeded = true;
    door(store).setAccount(plan);
    EXPECT_TRUE(store->isAccountBlocked());
    plan.quotaExceeded = false;
    plan.expired = true;
    door(store).setAccount(plan);
    EXPECT_TRUE(store->isAccountBlocked());
    VektamorServerInfo info;
    info.maintenanceMode = true;
    door(store).setServerInfo(info);
    EXPECT_TRUE(store->isMaintenance());
    VektamorOrderlessAccess access;
    access.entitled = true;
    door(store).setOrderlessValue(access);
    EXPECT_FALSE(store->orderlessEntitled()) << "only while signed in";
    door(store).setIsSignedIn(true);
    EXPECT_TRUE(store->orderlessEntitled());
}

} // namespace
