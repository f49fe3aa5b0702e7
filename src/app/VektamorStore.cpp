/*
 * Holds the store's settings, fields and task bookkeeping. Construction forgets a flagged account,
 * then reads every stored setting once, and routes the activation relay's errors back to the main
 * thread. Plain setters go through assign, which emits the field's own signal and asks for one
 * coalesced changed(). Setters of user settings also save through the standard UserDefaults and
 * put the field back when the save fails, so the screen never shows a value the disk refused.
 * Store tasks are tracked in m_tasks until they finish, and ending a session cancels them and
 * swaps in a fresh stop source.
 */
#include "app/VektamorStore.h"

#include "app/LinkStats.h"
#include "app/StoreDefaults.h"
#include "app/StorePorts.h"
#include "app/VektamorNetwork.h"
#include "config/Log.h"
#include "config/Translate.h"
#include "panel/AccountKeychain.h"
#include "platform/Clock.h"
#include "platform/Strings.h"
#include "platform/UserDefaults.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <cerrno>

// Every read and write in this file goes through this one process-wide settings object.
platform::UserDefaults& storedetail::defaults() {
    return platform::UserDefaults::standard();
}

// An invalid QVariant means "remove the key", both here and in restoreSetting. The error is
// returned so the caller can show saveFailureText.
std::error_code storedetail::saveSetting(const QString& key, const QVariant& value) {
    platform::UserDefaults& settings = defaults();
    // Read before the write, so that a refused write can put the in-memory value back to what the
    // file still holds.
    const QVariant before = settings.value(key);
    const std::error_code error = value.isValid() ? settings.write(key, value) : settings.erase(key);
    if (error) {
        logEvent(LogLevel::error, QStringLiteral("Settings: could not save %1: %2")
                                      .arg(key, QString::fromStdString(error.message())));
        restoreSetting(key, before);
    }
    return error;
}

void storedetail::restoreSetting(const QString& key, const QVariant& value) {
    platform::UserDefaults& settings = defaults();
    // Held for this run even when the disk refuses it; the file still holds it from before.
    if (const std::error_code error = value.isValid() ? settings.write(key, value) : settings.erase(key))
        logEvent(LogLevel::error, QStringLiteral("Settings: could not save %1 back: %2")
                                      .arg(key, QString::fromStdString(error.message())));
}

// default_error_condition maps a platform code to its generic condition, so a system_category
// ENOSPC still matches no_space_on_device. EDQUOT is compared in the generic category because
// std::errc has no name for it.
QString storedetail::saveFailureText(const std::error_code& error) {
    // A full disk, or the user's quota of it used up.
    const std::error_condition cause = error.default_error_condition();
    if (cause == std::errc::no_space_on_device ||
        cause == std::error_condition(EDQUOT, std::generic_category()))
        return translate(QStringLiteral("There is not enough disk space to save this change."));
    return translate(QStringLiteral("This change could not be saved."));
}

// Accepts a QStringList as stored, or a QVariantList whose every element is a QString. An empty
// QVariantList gives an empty list, not nothing. One element of any other type, say an int among
// texts, makes the whole value nothing rather than a partial list.
std::optional<QStringList> storedetail::textList(const QVariant& value) {
    if (value.typeId() == QMetaType::QStringList)
        return value.toStringList();
    if (value.typeId() != QMetaType::QVariantList)
        return std::nullopt;
    QStringList texts;
    for (const QVariant& element : value.toList()) {
        if (element.typeId() != QMetaType::QString)
            return std::nullopt;
        texts.append(element.toString());
    }
    return texts;
}

using storedetail::defaults;

namespace {

// Asked at most once per run, whichever asks first: the alert setting or the first connection.
bool g_notificationAuthorizationRequested = false;

// Key names are plain ASCII constants, so a Latin-1 conversion is exact.
QString key(const char* name) {
    return QString::fromLatin1(name);
}

// Only a value stored as a QString counts. A number under the key gives nothing and is not
// converted to text.
std::optional<QString> storedText(const char* name) {
    const QVariant value = defaults().value(key(name));
    if (value.typeId() != QMetaType::QString)
        return std::nullopt;
    return value.toString();
}

std::optional<QStringList> storedTextList(const char* name) {
    return storedetail::textList(defaults().value(key(name)));
}

// The cached release list; empty when it is not a JSON array of entries.
QList<VektamorReleaseEntry> storedReleases() {
    const QVariant value = defaults().value(key(storekeys::releases));
    // The cache is stored as JSON bytes; any other stored type counts as no cache.
    if (value.typeId() != QMetaType::QByteArray)
        return {};
    const QJsonDocument document = QJsonDocument::fromJson(value.toByteArray());
    if (!document.isArray())
        return {};
    QList<VektamorReleaseEntry> entries;
    for (const QJsonValue& element : document.array()) {
        VektamorReleaseEntry entry;
        // One entry that fails to decode drops the whole cached list, not just that entry.
        if (!decodeValue(element, entry))
            return {};
        entries.append(std::move(entry));
    }
    return entries;
}

// A reset names the damaged file that was kept aside. Any other kind of problem names the settings
// file itself.
QString settingsProblemText(const platform::UserDefaults::LoadProblem& problem) {
    if (problem.kind == platform::UserDefaults::LoadProblem::Kind::reset)
        return platform::formatLocalized(
            translate(QStringLiteral("The settings could not be read and were reset. The damaged file was "
                                     "kept as %@.")),
            {problem.keptAside});
    return platform::formatLocalized(
        translate(QStringLiteral("The settings file %@ cannot be read or saved. Changes to settings will not "
                                 "be kept.")),
        {problem.filePath});
}

} // namespace

VektamorStore::VektamorStore(VektamorStoreServices services, QObject* parent)
    : QObject(parent), m_services(services), m_relay(std::make_shared<VektamorActivationRelay>()) {
    // Runs before readSettings, so an account marked to be forgotten is not read back in as signed
    // in.
    forgetAccountIfAsked();
    m_language = isEstonian() ? VektamorLanguage::et : VektamorLanguage::en;
    readSettings();
    // The relay is shared, so it can outlive the store. onError hands the text to the main thread,
    // and the QPointer drops it there if the store is gone by then.
    QPointer<VektamorStore> self(this);
    m_relay->onError = [self](const QString& text) {
        taskdetail::postToMain([self, text] {
            if (self)
                self->activationErrorReceived(text);
        });
    };
}

// Cancels every tracked task and stops the session token, so waits tied to sessionStop() end with
// the store.
VektamorStore::~VektamorStore() {
    for (const TaskPointer& task : m_tasks)
        task->cancel();
    m_sessionStop.request_stop();
}

void VektamorStore::readSettings() {
    if (const std::optional<QString> name = storedText(accountUsernameKey)) {
        m_username = *name;
        // Signed in only while the keychain still holds a password for the stored name. A name
        // without one leaves the user signed out, with the name filled in.
        m_isSignedIn = keychainReadPassword(*name).has_value();
    }
    m_selectedNodeId = storedText(storekeys::selectedNode);
    m_bypassHosts = storedTextList(storekeys::bypassHosts).value_or(QStringList());
    const QVariant pelorin = defaults().value(key(storekeys::pelorinRouting));
    // Pelorin routing is on unless a Bool false is stored; a missing or wrongly typed value counts
    // as on.
    m_pelorinRouting = pelorin.typeId() == QMetaType::Bool ? pelorin.toBool() : true;
    m_killSwitch = defaults().boolReading(key(storekeys::killSwitch));
    m_httpsTransport = defaults().boolReading(key(storekeys::httpsTransport));
    m_disconnectAlert = disconnectAlertEnabled(defaults());
    m_openAtLogin = defaults().boolReading(key(storekeys::openAtLogin));
    network();
    m_dayHistory = loadDayHistory(defaults());
    // A layout value that does not parse gives an empty map, so every screen falls back to its
    // default order.
    m_layoutOrder =
        layoutMapFromVariant(defaults().value(key(kLayoutOrderKey))).value_or(VektamorLayoutMap());
    m_layoutHidden =
        layoutMapFromVariant(defaults().value(key(kLayoutHiddenKey))).value_or(VektamorLayoutMap());
    m_releases = storedReleases();
    // The token once lived in the user defaults; it belongs in the secret store only.
    if (defaults().contains(key(storekeys::legacySessionToken))) {
        // The plain-text copy goes either way: a token the keyring refused costs a sign-in,
        // one left in the settings file would stay readable.
        if (const std::optional<QString> legacy = storedText(storekeys::legacySessionToken);
            legacy && keychainSaveSessionToken(*legacy) == KeychainSave::refused)
            logEvent(LogLevel::error, QStringLiteral("Keychain: could not move the old session token"));
        defaults().remove(key(storekeys::legacySessionToken));
    }
    m_sessionToken = keychainReadSessionToken();
    // An empty token in the keychain is treated as no token.
    if (m_sessionToken && m_sessionToken->isEmpty())
        m_sessionToken.reset();
    // Said once, at start: settings gone back to their defaults, or changes that cannot be kept.
    if (const std::optional<platform::UserDefaults::LoadProblem> problem = defaults().loadProblem())
        m_errorMessage = settingsProblemText(*problem);
}

void VektamorStore::forgetAccountIfAsked() {
    // The flag is removed only after keychainForget, so a quit between the two forgets again on
    // the next start.
    if (!defaults().boolReading(key(storekeys::forgetOnExit)))
        return;
    keychainForget();
    defaults().remove(key(storekeys::forgetOnExit));
}

// Setting the same manager again emits nothing. The old manager's observation is dropped before
// the new one is made, so only the current manager's tunnelsChanged reaches followProductTunnel.
void VektamorStore::setTunnelsManager(TunnelsManager* value) {
    if (m_tunnelsManager == value)
        return;
    m_tunnelsManager = value;
    m_tunnelsObservation.reset();
    if (value)
        m_tunnelsObservation = std::make_unique<NotificationToken>(QObject::connect(
            value, &TunnelsManager::tunnelsChanged, this, [this] { followProductTunnel(); }));
    // This setter does not go through assign, so it emits its signal and asks for changed()
    // itself.
    emit tunnelsManagerChanged();
    noteChanged();
}

void VektamorStore::setStatus(TunnelStatus value) {
    // Like every plain setter below, this one calls assign. An equal value emits nothing; a new
    // one emits the field's signal and asks for one changed() on the next turn.
    assign(m_status, std::move(value), &VektamorStore::statusChanged);
}

void VektamorStore::setPhaseText(std::optional<QString> value) {
    assign(m_phaseText, std::move(value), &VektamorStore::phaseTextChanged);
}

void VektamorStore::setErrorMessage(std::optional<QString> value) {
    assign(m_errorMessage, std::move(value), &VektamorStore::errorMessageChanged);
}

void VektamorStore::setBusy(bool value) {
    assign(m_busy, std::move(value), &VektamorStore::busyChanged);
}

void VektamorStore::setIsSignedIn(bool value) {
    assign(m_isSignedIn, std::move(value), &VektamorStore::isSignedInChanged);
}

void VektamorStore::setUsername(QString value) {
    assign(m_username, std::move(value), &VektamorStore::usernameChanged);
}

void VektamorStore::setAccount(std::optional<VektamorAccountPlan> value) {
    assign(m_account, std::move(value), &VektamorStore::accountChanged);
}

void VektamorStore::setAccountStatus(std::optional<VektamorAccountStatus> value) {
    assign(m_accountStatus, std::move(value), &VektamorStore::accountStatusChanged);
}

void VektamorStore::setAccountLabel(std::optional<QString> value) {
    assign(m_accountLabel, std::move(value), &VektamorStore::accountLabelChanged);
}

void VektamorStore::setIsAdmin(bool value) {
    assign(m_isAdmin, std::move(value), &VektamorStore::isAdminChanged);
}

void VektamorStore::setPanelVersion(std::optional<QString> value) {
    assign(m_panelVersion, std::move(value), &VektamorStore::panelVersionChanged);
}

void VektamorStore::setAccountSyncing(bool value) {
    assign(m_accountSyncing, std::move(value), &VektamorStore::accountSyncingChanged);
}

void VektamorStore::setLastSyncAt(std::optional<QDateTime> value) {
    assign(m_lastSyncAt, std::move(value), &VektamorStore::lastSyncAtChanged);
}

void VektamorStore::setRememberMe(bool value) {
    assign(m_rememberMe, std::move(value), &VektamorStore::rememberMeChanged);
}

void VektamorStore::setCurrentNode(std::optional<VektamorNode> value) {
    assign(m_currentNode, std::move(value), &VektamorStore::currentNodeChanged);
}

void VektamorStore::setNodes(QList<VektamorNode> value) {
    assign(m_nodes, std::move(value), &VektamorStore::nodesChanged);
}

void VektamorStore::setRouteReady(bool value) {
    assign(m_routeReady, std::move(value), &VektamorStore::routeReadyChanged);
}

void VektamorStore::setRouteProbing(bool value) {
    assign(m_routeProbing, std::move(value), &VektamorStore::routeProbingChanged);
}

void VektamorStore::setRouteLatencies(RouteLatencies value) {
    assign(m_routeLatencies, std::move(value), &VektamorStore::routeLatenciesChanged);
}

void VektamorStore::setConnectionModeValue(QString value) {
    assign(m_connectionMode, std::move(value), &VektamorStore::connectionModeChanged);
}

void VektamorStore::setConnectionModeLocked(bool value) {
    assign(m_connectionModeLocked, std::move(value), &VektamorStore::connectionModeLockedChanged);
}

void VektamorStore::setConnectionModeSelectable(QStringList value) {
    assign(m_connectionModeSelectable, std::move(value), &VektamorStore::connectionModeSelectableChanged);
}

void VektamorStore::setConnectionModeMessage(std::optional<QString> value) {
    assign(m_connectionModeMessage, std::move(value), &VektamorStore::connectionModeMessageChanged);
}

void VektamorStore::setConnectionModeBusy(bool value) {
    assign(m_connectionModeBusy, std::move(value), &VektamorStore::connectionModeBusyChanged);
}

void VektamorStore::setConnectedSince(std::optional<QDateTime> value) {
    assign(m_connectedSince, std::move(value), &VektamorStore::connectedSinceChanged);
}

void VektamorStore::setSamples(std::vector<VektamorMonitorSample> value) {
    assign(m_samples, std::move(value), &VektamorStore::samplesChanged);
}

void VektamorStore::setRxBytes(quint64 value) {
    assign(m_rxBytes, std::move(value), &VektamorStore::rxBytesChanged);
}

void VektamorStore::setTxBytes(quint64 value) {
    assign(m_txBytes, std::move(value), &VektamorStore::txBytesChanged);
}

void VektamorStore::setReconnects(qint64 value) {
    assign(m_reconnects, std::move(value), &VektamorStore::reconnectsChanged);
}

void VektamorStore::setRxRate(double value) {
    assign(m_rxRate, std::move(value), &VektamorStore::rxRateChanged);
}

void VektamorStore::setTxRate(double value) {
    assign(m_txRate, std::move(value), &VektamorStore::txRateChanged);
}

void VektamorStore::setChecksTotal(qint64 value) {
    assign(m_checksTotal, std::move(value), &VektamorStore::checksTotalChanged);
}

void VektamorStore::setChecksAnswered(qint64 value) {
    assign(m_checksAnswered, std::move(value), &VektamorStore::checksAnsweredChanged);
}

void VektamorStore::setLinkSilent(bool value) {
    assign(m_linkSilent, std::move(value), &VektamorStore::linkSilentChanged);
}

void VektamorStore::setDayHistory(VektamorDayHistory value) {
    assign(m_dayHistory, std::move(value), &VektamorStore::dayHistoryChanged);
}

void VektamorStore::setConnectStage(int value) {
    assign(m_connectStage, std::move(value), &VektamorStore::connectStageChanged);
}

void VektamorStore::setConnectStartedAt(std::optional<QDateTime> value) {
    assign(m_connectStartedAt, std::move(value), &VektamorStore::connectStartedAtChanged);
}

void VektamorStore::setFailedServers(int value) {
    assign(m_failedServers, std::move(value), &VektamorStore::failedServersChanged);
}

void VektamorStore::setLayoutOrder(VektamorLayoutMap value) {
    assign(m_layoutOrder, std::move(value), &VektamorStore::layoutOrderChanged);
}

void VektamorStore::setLayoutHidden(VektamorLayoutMap value) {
    assign(m_layoutHidden, std::move(value), &VektamorStore::layoutHiddenChanged);
}

void VektamorStore::setDevices(QList<VektamorDeviceSession> value) {
    assign(m_devices, std::move(value), &VektamorStore::devicesChanged);
}

void VektamorStore::setDevicesError(std::optional<QString> value) {
    assign(m_devicesError, std::move(value), &VektamorStore::devicesErrorChanged);
}

void VektamorStore::setDevicesLoading(bool value) {
    assign(m_devicesLoading, std::move(value), &VektamorStore::devicesLoadingChanged);
}

void VektamorStore::setInbox(QList<VektamorInboxItem> value) {
    assign(m_inbox, std::move(value), &VektamorStore::inboxChanged);
}

void VektamorStore::setUnread(qint64 value) {
    assign(m_unread, std::move(value), &VektamorStore::unreadChanged);
}

void VektamorStore::setInboxLoading(bool value) {
    assign(m_inboxLoading, std::move(value), &VektamorStore::inboxLoadingChanged);
}

void VektamorStore::setServerInfo(std::optional<VektamorServerInfo> value) {
    assign(m_serverInfo, std::move(value), &VektamorStore::serverInfoChanged);
}

void VektamorStore::setOrderlessValue(std::optional<VektamorOrderlessAccess> value) {
    assign(m_orderless, std::move(value), &VektamorStore::orderlessChanged);
}

void VektamorStore::setOrderlessBusy(bool value) {
    assign(m_orderlessBusy, std::move(value), &VektamorStore::orderlessBusyChanged);
}

void VektamorStore::setOrderlessError(std::optional<QString> value) {
    assign(m_orderlessError, std::move(value), &VektamorStore::orderlessErrorChanged);
}

void VektamorStore::setOrderlessCountry(QString value) {
    assign(m_orderlessCountry, std::move(value), &VektamorStore::orderlessCountryChanged);
}

void VektamorStore::setReleases(QList<VektamorReleaseEntry> value) {
    assign(m_releases, std::move(value), &VektamorStore::releasesChanged);
}

void VektamorStore::setSheet(std::optional<VektamorSheet> value) {
    assign(m_sheet, std::move(value), &VektamorStore::sheetChanged);
}

void VektamorStore::setWalking(bool value) {
    assign(m_walking, std::move(value), &VektamorStore::walkingChanged);
}

void VektamorStore::setSessionVerified(bool value) {
    assign(m_sessionVerified, std::move(value), &VektamorStore::sessionVerifiedChanged);
}

void VektamorStore::setSelectedNodeId(std::optional<QString> value) {
    assign(m_selectedNodeId, std::move(value), &VektamorStore::selectedNodeIdChanged);
    // Written straight to the settings on every call, outside assignSaved. A failed write sets no
    // error text and takes nothing back.
    if (m_selectedNodeId)
        defaults().setValue(key(storekeys::selectedNode), *m_selectedNodeId);
    else
        defaults().remove(key(storekeys::selectedNode));
}

void VektamorStore::setPelorinRouting(bool value) {
    // When the save fails, assignSaved restores the old value and emits the signal again.
    assignSaved(m_pelorinRouting, value, &VektamorStore::pelorinRoutingChanged, storekeys::pelorinRouting,
                value);
}

void VektamorStore::setBypassHosts(QStringList value) {
    changeBypassHosts(std::move(value));
}

bool VektamorStore::changeBypassHosts(QStringList value) {
    // Built before the list is moved into assignSaved, which leaves `value` empty.
    const QVariant stored(value);
    if (!assignSaved(m_bypassHosts, std::move(value), &VektamorStore::bypassHostsChanged,
                     storekeys::bypassHosts, stored))
        return false;
    // Counted only after a successful save, so takeBackRefusedSettings treats the list as touched
    // since a record write began.
    ++m_settingChanges.bypassHosts;
    return true;
}

void VektamorStore::setKillSwitch(bool value) {
    // An unchanged value returns here, so it neither saves, counts a change nor starts a resync.
    // Through assignSaved alone it would still save.
    if (m_killSwitch == value)
        return;
    if (!assignSaved(m_killSwitch, value, &VektamorStore::killSwitchChanged, storekeys::killSwitch, value))
        return;
    ++m_settingChanges.killSwitch;
    if (m_isSignedIn)
        startSettingsResync();
}

void VektamorStore::setHttpsTransport(bool value) {
    if (m_httpsTransport == value)
        return;
    if (!assignSaved(m_httpsTransport, value, &VektamorStore::httpsTransportChanged,
                     storekeys::httpsTransport, value))
        return;
    ++m_settingChanges.httpsTransport;
    if (m_isSignedIn)
        startSettingsResync();
}

void VektamorStore::setDisconnectAlert(bool value) {
    // There is no equality check, so setting true again saves again and asks for permission again.
    // requestNotificationAuthorization still asks at most once per run.
    if (!assignSaved(m_disconnectAlert, value, &VektamorStore::disconnectAlertChanged,
                     storekeys::disconnectAlert, value))
        return;
    if (value)
        requestNotificationAuthorization();
}

void VektamorStore::setOpenAtLogin(bool value) {
    if (m_openAtLogin == value)
        return;
    if (!assignSaved(m_openAtLogin, value, &VektamorStore::openAtLoginChanged, storekeys::openAtLogin, value))
        return;
    // The login item is registered only after the setting was saved, so a refused save leaves the
    // system untouched.
    setLoginItem(value);
}

void VektamorStore::setLanguage(VektamorLanguage value) {
    // The language is stored as its raw value, not as the enum.
    assignSaved(m_language, value, &VektamorStore::languageChanged, kVektamorLanguageKey, rawValue(value));
}

void VektamorStore::restoreChosenSetting(const char* name, const QVariant& stored) {
    storedetail::restoreSetting(key(name), stored);
}

bool VektamorStore::saveChosenSetting(const char* name, const QVariant& value) {
    const std::error_code error = storedetail::saveSetting(key(name), value);
    if (!error)
        return true;
    // The message tells the user why, for example that the disk is full.
    setErrorMessage(storedetail::saveFailureText(error));
    return false;
}

void VektamorStore::setLoginItem(bool enabled) {
    if (!m_services.loginItem)
        return;
    // Filled in by setEnabled when it refuses; the description goes to the log.
    StoreLoginItem::Failure failure;
    if (m_services.loginItem->setEnabled(enabled, failure))
        return;
    logEvent(LogLevel::error, QStringLiteral("Login item: ") + failure.description);
    // The setting says what the system does: a refused change is taken back, without asking again.
    assign(m_openAtLogin, !enabled, &VektamorStore::openAtLoginChanged);
    // Uses assign and setValue rather than assignSaved, so putting the value back does not call
    // setLoginItem again.
    defaults().setValue(key(storekeys::openAtLogin), !enabled);
    // Only the user can mend this one, by moving the application: say what stands in the way.
    if (failure.programPathUnwritable)
        setErrorMessage(translate(QStringLiteral(
            "Vektamor cannot open at login from this folder: its path holds a character "
            "that a login entry cannot carry. Move Vektamor to another folder, then try again.")));
}

void VektamorStore::requestNotificationAuthorization() {
    if (g_notificationAuthorizationRequested)
        return;
    // Set before the notifier is asked, and even when there is no notifier, so a later enable
    // never asks again in this run.
    g_notificationAuthorizationRequested = true;
    if (m_services.notifier)
        m_services.notifier->requestAuthorization();
}

void VektamorStore::resetNotificationAuthorizationForTesting() {
    g_notificationAuthorizationRequested = false;
}

// The leading :: selects the free function that writes the history, not this member of the same
// name.
void VektamorStore::saveDayHistory() {
    ::saveDayHistory(defaults(), m_dayHistory);
}

void VektamorStore::saveWssFront(const std::optional<VektamorWssFront>& front) {
    // Without a front the key is removed. Otherwise the front is stored as a map with the keys
    // "host" and "path".
    if (!front) {
        defaults().remove(key(storekeys::wssFront));
        return;
    }
    defaults().setValue(key(storekeys::wssFront), QVariantMap{{QStringLiteral("host"), front->host},
                                                              {QStringLiteral("path"), front->path}});
}

bool VektamorStore::isMaintenance() const {
    // A server info without a maintenance flag counts as not in maintenance.
    return m_serverInfo && m_serverInfo->maintenanceMode.value_or(false);
}

bool VektamorStore::orderlessEntitled() const {
    return m_isSignedIn && m_orderless && m_orderless->entitled.value_or(false);
}

// A deactivating tunnel is always stopping. A user stop also counts while the tunnel is not yet
// inactive and no walk runs. For example, m_userStopping true, status active and no walk gives
// true.
bool VektamorStore::isStopping() const {
    if (m_status == TunnelStatus::deactivating)
        return true;
    return m_userStopping && m_status != TunnelStatus::inactive && !m_walking;
}

bool VektamorStore::isConnecting() const {
    // Stopping wins over everything below, so a stop in progress never shows as connecting.
    if (isStopping())
        return false;
    switch (m_status) {
    case TunnelStatus::activating:
    case TunnelStatus::restarting:
    case TunnelStatus::reasserting:
    case TunnelStatus::waiting:
        return true;
    default:
        // For the other statuses, active or inactive, only the store's own work decides. An active
        // tunnel during a walk counts as connecting, and isConnected is then false.
        return m_busy || m_walking;
    }
}

bool VektamorStore::isConnected() const {
    return m_status == TunnelStatus::active && !m_walking && !isStopping();
}

bool VektamorStore::isAccountBlocked() const {
    // Blocked when the plan is expired or over quota. Flags the panel left out count as false.
    return m_account && (m_account->expired.value_or(false) || m_account->quotaExceeded.value_or(false));
}

void VektamorStore::activationErrorReceived(const QString& text) {
    // During a walk the error is not shown. It is only flagged, for the walk to read and move on
    // to another server.
    if (m_walking) {
        m_activationFailed = true;
        return;
    }
    setErrorMessage(text);
    setPhaseText(std::nullopt);
}

std::optional<VektamorCredentials> VektamorStore::storedCredentials() const {
    // Needs both a stored name and that name's keychain password. The session token is passed
    // along as it is and may be nothing.
    const std::optional<QString> name = storedText(accountUsernameKey);
    if (!name)
        return std::nullopt;
    std::optional<QString> password = keychainReadPassword(*name);
    if (!password)
        return std::nullopt;
    return VektamorCredentials{*name, std::move(*password), m_sessionToken};
}

TaskPointer VektamorStore::startTask(TaskBody body) {
    TaskPointer task = spawn(std::move(body));
    // Tracked so that endSessionTasks and the destructor can cancel it.
    m_tasks.insert(task);
    QPointer<VektamorStore> self(this);
    // The finish callback holds only a weak pointer, so it does not keep its own task alive. The
    // QPointer skips the erase when the store is already gone.
    std::weak_ptr<TaskHandle> weak = task;
    task->onFinished([self, weak] {
        if (self)
            self->m_tasks.erase(weak.lock());
    });
    return task;
}

void VektamorStore::endSessionTasks() {
    // The generation is bumped first, so replies that arrive from the cancelled tasks are already
    // seen as stale.
    ++m_sessionGeneration;
    // The loop runs over a copy, because a task that finishes on cancel erases itself from
    // m_tasks.
    const std::set<TaskPointer> tasks = m_tasks;
    for (const TaskPointer& task : tasks)
        task->cancel();
    m_sessionStop.request_stop();
    // A fresh source, so tasks started after this get a token that is not yet stopped.
    m_sessionStop = std::stop_source();
}

TunnelContainer* VektamorStore::productTunnel() const {
    // Null without a manager or while no tunnel has the product's name.
    return m_tunnelsManager ? m_tunnelsManager->tunnelNamed(kProductTunnelName) : nullptr;
}

platform::Clock& VektamorStore::clock() const {
    return m_services.clock ? *m_services.clock : platform::Clock::system();
}

VektamorNetwork& VektamorStore::network() const {
    return m_services.network ? *m_services.network : VektamorNetwork::shared();
}

void VektamorStore::noteChanged() {
    // Several changes in one event-loop turn give a single changed().
    postOnce(&VektamorStore::m_changePending, &VektamorStore::changed);
}

void VektamorStore::postOnce(bool VektamorStore::*queued, void (VektamorStore::*job)()) {
    if (this->*queued)
        return;
    // Set before posting, so further asks in the same turn return early. For example, three
    // setters in one turn post one job.
    this->*queued = true;
    QPointer<VektamorStore> self(this);
    taskdetail::postToMain([self, queued, job] {
        if (!self)
            return;
        // Cleared before the job runs, so a change made by the job posts another turn instead of
        // being lost.
        self.data()->*queued = false;
        (self.data()->*job)();
    });
}
