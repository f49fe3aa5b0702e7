// Changes the user makes that cannot be saved on this computer: the settings file or the tunnel's
// record refuses the write. The change is taken back and the user is told why; a failure of the
// panel is not a failed save.
#include "app/ConnectTestSupport.h"
#include "app/StoreTestDoor.h"

#include "config/Translate.h"
#include "platform/FileUserDefaults.h"
#include "platform/vpn/VpnPreferencesStore.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <cerrno>

using namespace std::chrono_literals;
using platform::vpn::ScriptedVpnBackend;
using platform::vpn::VpnError;

namespace {

// Shown for the no-space and quota errors.
const QString kDiskFull = QStringLiteral("There is not enough disk space to save this change.");
// Shown for any other write error, here EIO.
const QString kNotSaved = QStringLiteral("This change could not be saved.");

// One way a write can fail: the errno the write reports, and the text the user must then see.
struct Cause {
    const char* name;
    int error;
    QString text;
};

// Each setting in each test below is run once with each cause.
const std::vector<Cause> kCauses = {
    {"full disk", ENOSPC, kDiskFull},
    {"quota used up", EDQUOT, kDiskFull},
    {"another error", EIO, kNotSaved},
};

// A setting a control changes: how the control changes it, and how it reads back.
struct Setting {
    // Label for SCOPED_TRACE.
    const char* name;
    // Settings key the setting is stored under; nullptr for a setting that has none, which the
    // record test checks through the panel instead.
    const char* key;
    // Asks the store for the change the way a control does.
    std::function<void(VektamorStore&)> change;
    // Reads the field as a QVariant, so any setting's value compares with EXPECT_EQ.
    std::function<QVariant(const VektamorStore&)> field;
};

// Signed in and connected, over settings that can be made to refuse every write.
class SavingFixture : public ConnectFixture {
protected:
    // Runs the connected fixture's setup, then rebuilds the app services over settings whose
    // writes can be made to fail.
    void SetUp() override {
        ConnectFixture::SetUp();
        settings = std::make_shared<FaultyUserDefaults>();
        (void)settings->write(QStringLiteral("VektamorLanguage"), QStringLiteral("en"));
        // The fixture's own services are destroyed before the new ones are made over the faulty
        // settings.
        m_services.reset();
        m_services = std::make_unique<TestAppServices>(
            AppServices::Replacements{settings, m_secrets, m_backend, m_network, nullptr});
    }

    // What a start after this run reads.
    std::unique_ptr<VektamorStore> restarted() {
        // The failure is cleared first; restart then reloads what was saved, and a new store is
        // built over it.
        settings->failure = {};
        settings->restart();
        return makeStore();
    }

    // Shared with the app services; a test sets failure to make every following write fail with
    // that error.
    std::shared_ptr<FaultyUserDefaults> settings;
};

using SettingsFileFailure = SavingFixture;

// Covers each setting with each cause: the field returns at once, the error text matches the
// cause, nothing saved changes, and no follow-up runs within 2 seconds. A restart reads the old
// value.
TEST_F(SettingsFileFailure, TheChangeIsTakenBackWithoutItsFollowUpAndTheCauseIsShown) {
    const std::vector<Setting> settingsList = {
        {"kill switch", "VektamorKillSwitch", [](VektamorStore& s) { s.chooseKillSwitch(true); },
         [](const VektamorStore& s) { return QVariant(s.killSwitch()); }},
        {"HTTPS transport", "VektamorHttpsTransport", [](VektamorStore& s) { s.chooseHttpsTransport(true); },
         [](const VektamorStore& s) { return QVariant(s.httpsTransport()); }},
        {"disconnect alert", "VektamorDisconnectAlert",
         [](VektamorStore& s) { s.chooseDisconnectAlert(!s.disconnectAlert()); },
         [](const VektamorStore& s) { return QVariant(s.disconnectAlert()); }},
        {"language", "VektamorLanguage", [](VektamorStore& s) { s.chooseLanguage(VektamorLanguage::et); },
         [](const VektamorStore& s) { return QVariant(rawValue(s.language())); }},
        {"bypass entry added", "VektamorBypassHosts",
         [](VektamorStore& s) {
             // addBypassEntry returns the error it shows, so its return must equal errorMessage.
             EXPECT_EQ(s.addBypassEntry(QStringLiteral("10.0.0.0/8")), s.errorMessage());
         },
         [](const VektamorStore& s) { return QVariant(s.bypassHosts()); }},
        {"bypass list cleared", "VektamorBypassHosts", [](VektamorStore& s) { s.clearBypassList(); },
         [](const VektamorStore& s) { return QVariant(s.bypassHosts()); }},
        {"route learning", "VektamorPelorinRouting", [](VektamorStore& s) { s.choosePelorinRouting(false); },
         [](const VektamorStore& s) { return QVariant(s.pelorinRouting()); }},
        {"open at login", "VektamorOpenAtLogin", [](VektamorStore& s) { s.chooseOpenAtLogin(true); },
         [](const VektamorStore& s) { return QVariant(s.openAtLogin()); }},
    };
    // A live tunnel is needed so that a change could lead to a resync, a record save or a live
    // update, which the loop requires not to happen.
    signIn();
    connect();
    // A list to clear; a disconnect alert whose permission was not asked yet.
    ASSERT_EQ(store->addBypassEntry(QStringLiteral("192.0.2.0/24")), std::nullopt);
    advance(1s);
    // With permission never asked, turning the disconnect alert on would request it, and the loop
    // checks no request is made.
    VektamorStore::resetNotificationAuthorizationForTesting();
    door(store).setDisconnectAlert(false);
    m_notifier.authorizationRequests = 0;

    for (const Setting& setting : settingsList) {
        for (const Cause& cause : kCauses) {
            SCOPED_TRACE(std::string(setting.name) + ", " + cause.name);
            // Snapshot of every effect the change could have, taken before the write is made to
            // fail.
            const QVariant before = setting.field(*store);
            const QVariant savedBefore = settings->savedValue(setting.key);
            const int profiles = m_panel.count("config");
            const int saves = m_backend->callCount(ScriptedVpnBackend::Operation::save);
            const int updates = liveUpdates;
            const auto records = m_backend->records();
            // The errno becomes a std::error_code in the generic category, as a failed write would
            // report it.
            settings->failure = std::error_code(cause.error, std::generic_category());

            setting.change(*store);
            // The field is taken back at once, before any time passes.
            EXPECT_EQ(setting.field(*store), before);
            EXPECT_EQ(store->errorMessage(), cause.text);
            // value, not savedValue, is checked here, so the refused value must not remain in the
            // settings' memory for a later write to save.
            EXPECT_EQ(settings->value(setting.key), savedBefore) << "no later write may save it";
            // Two seconds let any delayed follow-up of the change run before the checks below.
            advance(2s);
            // Nothing the change would have set off has run.
            EXPECT_EQ(m_panel.count("config"), profiles) << "no resync";
            EXPECT_EQ(m_backend->callCount(ScriptedVpnBackend::Operation::save), saves);
            EXPECT_EQ(liveUpdates, updates);
            EXPECT_EQ(m_backend->records(), records);
            EXPECT_EQ(m_notifier.authorizationRequests, 0);
            EXPECT_TRUE(m_loginItem.calls.empty());
            // The refused language change leaves translation in English.
            EXPECT_EQ(translate(QStringLiteral("Disconnected")), QStringLiteral("Disconnected"));
            EXPECT_EQ(setting.field(*store), before);

            // The fresh store over the reloaded settings reads the old value too.
            EXPECT_EQ(setting.field(*restarted()), before);
            // Cleared so the next case's error check sees only its own message.
            store->dismissError();
        }
    }
}

using RecordWriteFailure = SavingFixture;

// The change is saved in the settings, but the tunnel's record cannot take it: the tunnel keeps
// what it had, and so do the field and the settings.
TEST_F(RecordWriteFailure, TheChangeGoesBackToWhatTheTunnelHas) {
    // A setting with the number of profile downloads its change starts before the record save
    // fails.
    struct Row {
        Setting setting;
        int profiles; // profile downloads the change asks for
    };
    // Adding a bypass entry needs no download; the other three each need one.
    const std::vector<Row> rows = {
        {{"kill switch", "VektamorKillSwitch", [](VektamorStore& s) { s.chooseKillSwitch(true); },
          [](const VektamorStore& s) { return QVariant(s.killSwitch()); }},
         1},
        {{"HTTPS transport", "VektamorHttpsTransport", [](VektamorStore& s) { s.chooseHttpsTransport(true); },
          [](const VektamorStore& s) { return QVariant(s.httpsTransport()); }},
         1},
        {{"bypass entry added", "VektamorBypassHosts",
          [](VektamorStore& s) { EXPECT_EQ(s.addBypassEntry(QStringLiteral("10.0.0.0/8")), std::nullopt); },
          [](const VektamorStore& s) { return QVariant(s.bypassHosts()); }},
         0},
        {{"connection mode", nullptr,
          [](VektamorStore& s) { s.requestConnectionMode(QStringLiteral("gaming")); },
          [](const VektamorStore& s) { return QVariant(s.connectionMode()); }},
         1},
    };
    signIn();
    connect();
    for (const Row& row : rows) {
        for (const Cause& cause : kCauses) {
            SCOPED_TRACE(std::string(row.setting.name) + ", " + cause.name);
            const QVariant before = row.setting.field(*store);
            const int profiles = m_panel.count("config");
            const auto records = m_backend->records();
            const auto stops = m_backend->stopCalls().size();
            // Only the next record save fails; the checks below prove it was used.
            m_backend->failNext(
                ScriptedVpnBackend::Operation::save,
                VpnError::writeFailed(QStringLiteral("cannot write the record"), cause.error));

            row.setting.change(*store);
            // Three seconds let the download, the save and the rollback run.
            advance(3s);
            EXPECT_EQ(m_backend->pendingFailures(ScriptedVpnBackend::Operation::save), 0)
                << "the record was tried";
            EXPECT_EQ(row.setting.field(*store), before);
            EXPECT_EQ(store->errorMessage(), cause.text);
            // Exactly the row's number of downloads: the rollback does not start another.
            EXPECT_EQ(m_panel.count("config"), profiles + row.profiles) << "one resync, not run again";
            EXPECT_EQ(m_backend->records(), records) << "the tunnel's record is as it was";
            EXPECT_EQ(m_backend->stopCalls().size(), stops) << "the tunnel was not restarted";
            EXPECT_TRUE(store->isConnected());
            // A row with a settings key is checked after a restart; the connection mode, which has
            // none, is checked through the fixture's mode value.
            if (row.setting.key) {
                EXPECT_EQ(row.setting.field(*restarted()), before);
            } else {
                EXPECT_EQ(mode, before.toString()) << "the panel was asked for the mode back";
            }
            store->dismissError();
        }
    }
}

// The bypass entry is sent to the running tunnel before the record save fails, so the store must
// send the record's configuration again.
TEST_F(RecordWriteFailure, ARunningTunnelThatTookTheChangeLiveIsGivenBackItsRecord) {
    signIn();
    connect();
    const int updates = liveUpdates;
    m_backend->failNext(ScriptedVpnBackend::Operation::save,
                        VpnError::writeFailed(QStringLiteral("cannot write the record"), ENOSPC));
    ASSERT_EQ(store->addBypassEntry(QStringLiteral("10.0.0.0/8")), std::nullopt);
    advance(1s);
    // Two live updates: the change itself, then the configuration from the record.
    ASSERT_EQ(liveUpdates, updates + 2) << "the change, then the record's own configuration";
    QByteArray lastUpdate;
    // Keeps the last sent message that starts with the byte marking a live update.
    for (const auto& sent : m_backend->sentMessages()) {
        if (sent.message.startsWith('\x01'))
            lastUpdate = sent.message;
    }
    // The marker byte is dropped; the rest is the configuration text.
    const QString conf = QString::fromUtf8(lastUpdate.mid(1));
    // The resent configuration routes all of IPv4.
    EXPECT_TRUE(conf.contains(QStringLiteral("0.0.0.0/0")));
    EXPECT_FALSE(conf.contains(QStringLiteral("11.0.0.0/8")));
    // The field has gone back to the empty bypass list as well.
    EXPECT_TRUE(store->bypassHosts().isEmpty());
}

// The change saves, but the resync it starts fails at the panel; that is shown as an error, and
// the saved change stays.
TEST_F(RecordWriteFailure, APanelFailureDuringTheResyncKeepsTheSavedChange) {
    signIn();
    connect();
    // Config requests stay pending until the test answers the last one with a network error.
    answerPanel = false;
    store->chooseKillSwitch(true);
    settle();
    ASSERT_TRUE(m_panel.answer<VektamorConfigResponse>("config", m_panel.count("config") - 1,
                                                       VektamorAPIError::network(QStringLiteral("offline"))));
    settle();
    EXPECT_TRUE(store->killSwitch());
    // The value reached the settings file, and the restart below reads it.
    EXPECT_EQ(settings->savedValue("VektamorKillSwitch"), true);
    ASSERT_TRUE(store->errorMessage().has_value());
    EXPECT_TRUE(store->errorMessage()->contains(QStringLiteral("offline")));
    EXPECT_TRUE(restarted()->killSwitch());
}

// The settings file on a file system of its own that is full: a tmpfs mounted in a mount
// namespace of this test's own, where the kernel allows one.
TEST(FullFileSystem, AKillSwitchThatCannotBeSavedIsShownOff) {
    // The same binary runs twice: this outer test makes the namespace, and the inner process,
    // which has the folder set, skips it.
    const QByteArray folder = qgetenv("VK_FULL_DISK_FOLDER");
    if (!folder.isEmpty())
        GTEST_SKIP() << "run inside the full file system by FullFileSystemRun";
    // Mount point for the tmpfs; removed when the test ends.
    QTemporaryDir mountPoint;
    ASSERT_TRUE(mountPoint.isValid());
    // unshare makes the private mount namespace, so the mount is not seen outside the child
    // process.
    const QString unshare = QStandardPaths::findExecutable(QStringLiteral("unshare"));
    if (unshare.isEmpty())
        GTEST_SKIP() << "no unshare command to make a mount namespace";
    QProcess run;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // Tells the inner run where the small file system is mounted.
    environment.insert(QStringLiteral("VK_FULL_DISK_FOLDER"), mountPoint.path());
    run.setProcessEnvironment(environment);
    // Output from both channels is merged so the skip checks and failure messages see everything.
    run.setProcessChannelMode(QProcess::MergedChannels);
    // The tmpfs is mounted only if the namespace could be made; exit 77 says that it could not.
    run.start(unshare, {QStringLiteral("-m"), QStringLiteral("--propagation"), QStringLiteral("private"),
                        QStringLiteral("sh"), QStringLiteral("-c"),
                        QStringLiteral("mount -t tmpfs -o size=128k vk-full \"$0\" || exit 77; "
                                       "exec \"$1\" --gtest_filter=FullFileSystemRun.*"),
                        mountPoint.path(), QCoreApplication::applicationFilePath()});
    // Waits 60 seconds for the start and 120 for the run.
    ASSERT_TRUE(run.waitForStarted(60000));
    ASSERT_TRUE(run.waitForFinished(120000));
    const QByteArray output = run.readAll();
    // A normal exit that failed because the namespace or the mount was not allowed is a skip, not
    // a failure; the message keeps at most 300 bytes of output.
    if (run.exitStatus() == QProcess::NormalExit && run.exitCode() != 0 &&
        (run.exitCode() == 77 || output.contains("unshare failed") ||
         output.contains("Operation not permitted")))
        GTEST_SKIP() << "no mount namespace or tmpfs allowed here: " << output.left(300).toStdString();
    EXPECT_EQ(run.exitCode(), 0) << output.toStdString();
    // The inner run must have passed its one test, not only exited with 0.
    EXPECT_TRUE(output.contains("[  PASSED  ] 1 test")) << output.toStdString();
}

// Runs only inside the child started above, on the 128k tmpfs.
TEST(FullFileSystemRun, InsideTheNamespace) {
    const QString folder = qEnvironmentVariable("VK_FULL_DISK_FOLDER");
    if (folder.isEmpty())
        GTEST_SKIP() << "started by FullFileSystem inside a full file system";
    const QString file = folder + QStringLiteral("/vektamor/defaults.json");
    {
        // The settings file is written while there is room, so it exists with English before the
        // disk is filled.
        platform::FileUserDefaults first(file);
        ASSERT_TRUE(first.setValue(QStringLiteral("VektamorLanguage"), QStringLiteral("en")));
    }
    // Folder for the tunnel's record, made while there is still room.
    ASSERT_TRUE(QDir().mkpath(folder + QStringLiteral("/vpn")));
    // Fill the file system to the last block.
    QFile filler(folder + QStringLiteral("/filler"));
    // Unbuffered, so each write goes to the file system at once and a short write shows the disk
    // is full.
    ASSERT_TRUE(filler.open(QIODevice::WriteOnly | QIODevice::Unbuffered));
    const QByteArray block(4096, 'x');
    // Fills with 4096-byte blocks until one is not written in full, then byte by byte until no
    // byte fits.
    while (filler.write(block) == block.size()) {
    }
    while (filler.write("x", 1) == 1) {
    }
    filler.close();

    // The tunnel's record says why it could not be written.
    const auto record = platform::vpn::VpnPreferencesStore(folder + QStringLiteral("/vpn")).save({});
    ASSERT_TRUE(std::holds_alternative<VpnError>(record));
    EXPECT_EQ(std::get<VpnError>(record).osError(), ENOSPC);

    auto settings = std::make_shared<platform::FileUserDefaults>(file);
    // App services over the real settings file; the panel is a scripted one.
    TestAppServices services(settings);
    ScriptedPanelClient panel;
    VektamorStoreServices storeServices;
    storeServices.panel = &panel;
    {
        VektamorStore store(storeServices);
        store.chooseKillSwitch(true);
        // The kill switch is shown off again and the disk-space text is shown.
        EXPECT_FALSE(store.killSwitch());
        EXPECT_EQ(store.errorMessage(), kDiskFull);
        // A language change is refused the same way, and translation stays English.
        store.chooseLanguage(VektamorLanguage::et);
        EXPECT_EQ(store.language(), VektamorLanguage::en);
        EXPECT_EQ(translate(QStringLiteral("Disconnected")), QStringLiteral("Disconnected"));
    }
    // Removing the filler frees room; the store has already been destroyed at the end of the block
    // above.
    ASSERT_TRUE(QFile::remove(folder + QStringLiteral("/filler")));
    // A later write with room to spare saves nothing of the refused changes.
    ASSERT_TRUE(settings->setValue(QStringLiteral("VektamorCloseNoteShown"), true));
    // A new reader of the same file sees only what was saved.
    platform::FileUserDefaults again(file);
    EXPECT_FALSE(again.boolReading(QStringLiteral("VektamorKillSwitch")));
    EXPECT_EQ(again.value(QStringLiteral("VektamorLanguage")), QStringLiteral("en"));
    // Hidden files are listed too, so a leftover temporary file from a failed write would fail
    // this check.
    EXPECT_EQ(QDir(folder + QStringLiteral("/vektamor")).entryList(QDir::Files | QDir::Hidden),
              QStringList{QStringLiteral("defaults.json")});
}

} // namespace
