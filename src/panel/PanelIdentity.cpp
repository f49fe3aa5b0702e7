/*
 * Resolves the panel and release-notes addresses from the user defaults, with fallbacks fixed at
 * build time, and checks them against the pinning rules before use. deviceInstanceId makes a
 * random lowercase UUID on first use, stores it, and hands back the stored value after that.
 * Timeouts live in a function-local static that tests overwrite. identityBody gathers the
 * credentials, OS label, host name, app version, device id and locale into the JSON sent to the
 * panel.
 */
#include "panel/VektamorAPI.h"
#include "panel/VektamorPinning.h"

#include "config/Translate.h"
#include "platform/OsInfo.h"
#include "platform/UserDefaults.h"

#include <QCoreApplication>
#include <QMutex>
#include <QSysInfo>
#include <QUuid>

namespace {

QMutex& deviceIdMutex() {
    static QMutex mutex;
    return mutex;
}

VektamorAPI::Timeouts& timeoutStore() {
    static VektamorAPI::Timeouts values;
    return values;
}

// A stored value counts only when it is a non-empty string; a missing or non-string value falls
// back. StrictMode parsing leaves bad text as an invalid URL, which urlError then rejects.
QUrl urlSetting(const char* key, const char* fallback) {
#ifdef VK_PANEL_STUB
    // The run script hands the stub's address to development builds.
    const QString stubURL = qEnvironmentVariable("VEKTAMOR_PANEL_STUB_URL");
    if (!stubURL.isEmpty()) {
        QUrl url(stubURL);
        // The stub keeps its own host for release notes but takes this fixed path.
        if (QLatin1String(key) == QLatin1String(VektamorAPI::releaseNotesURLKey))
            url.setPath(QStringLiteral("/downloads/client-release-notes.json"));
        return url;
    }
#endif
    const QVariant stored = platform::UserDefaults::standard().value(QLatin1String(key));
    if (stored.typeId() == QMetaType::QString && !stored.toString().isEmpty())
        return QUrl(stored.toString(), QUrl::StrictMode);
    return QUrl(QLatin1String(fallback), QUrl::StrictMode);
}

std::optional<QString> urlError(const QUrl& url, const char* what, bool mustHaveNoPath) {
    const QString name = QLatin1String(what);
    if (!url.isValid() || url.scheme() != QLatin1String("https") || url.host().isEmpty())
        return name + QStringLiteral(" is not a valid https URL.");
    if (!url.userInfo().isEmpty() || url.hasQuery() || url.hasFragment())
        return name + QStringLiteral(" must not carry user information, a query or a fragment.");
    if (mustHaveNoPath && !url.path().isEmpty() && url.path() != QLatin1String("/"))
        return name + QStringLiteral(" must not have a path.");
    if (!VektamorPinning::isPinnedHost(url.host()))
        return name + QStringLiteral(" lies outside the pinned domain ") + VektamorPinning::pinnedDomain() +
               u'.';
    return std::nullopt;
}

} // namespace

QString appVersionString() {
    const QString version = QCoreApplication::applicationVersion();
    return version.isEmpty() ? QStringLiteral("0") : version;
}

QString deviceInstanceId() {
    static const QString key = QStringLiteral("VektamorDeviceInstanceId");
    // The lock spans the read and the write, so two first calls cannot store two different ids. A
    // stored non-string value is replaced; any stored string, even an empty one, is returned as it
    // is.
    QMutexLocker lock(&deviceIdMutex());
    platform::UserDefaults& defaults = platform::UserDefaults::standard();
    const QVariant stored = defaults.value(key);
    if (stored.typeId() == QMetaType::QString)
        return stored.toString();
    const QString fresh = QUuid::createUuid().toString(QUuid::WithoutBraces).toLower();
    defaults.setValue(key, fresh);
    return fresh;
}

namespace VektamorAPI {

QUrl baseURL() {
    return urlSetting(baseURLKey, VK_PANEL_BASE_URL);
}

QUrl releaseNotesURL() {
    return urlSetting(releaseNotesURLKey, VK_RELEASE_NOTES_URL);
}

// Only the first problem is reported: the pins first, then the panel address, then the release
// notes.
std::optional<QString> configurationError() {
    if (VektamorPinning::pinSet().isEmpty())
        return QStringLiteral("No panel key pins are configured.");
    if (auto error = urlError(baseURL(), "The panel address", true))
        return error;
    return urlError(releaseNotesURL(), "The release-notes address", false);
}

QUrl urlWithPath(const QUrl& base, const QString& path) {
    QUrl url = base;
    QString basePath = base.path(QUrl::FullyEncoded);
    while (basePath.endsWith(u'/'))
        basePath.chop(1);
    url.setPath(basePath + path, QUrl::TolerantMode);
    return url;
}

// Returns a copy of the stored values.
Timeouts timeouts() {
    return timeoutStore();
}

void setTimeoutsForTesting(const Timeouts& values) {
    timeoutStore() = values;
}

// Major 14, minor 2, patch 1 give the prefix followed by "14.2.1".
QString osLabel() {
    const platform::OsInfo os = platform::operatingSystemInfo();
    return QLatin1String(osLabelPrefix) +
           QStringLiteral("%1.%2.%3").arg(os.majorVersion).arg(os.minorVersion).arg(os.patchVersion);
}

QString hostName() {
    const QString name = QSysInfo::machineHostName();
    return name.isEmpty() ? QString::fromLatin1(hostnameFallback) : name;
}

QJsonObject identityBody(const VektamorCredentials& credentials) {
    QJsonObject body;
    body.insert(QStringLiteral("username"), credentials.username);
    body.insert(QStringLiteral("password"), credentials.password);
    body.insert(QStringLiteral("clientPlatform"), QLatin1String(clientPlatform));
    body.insert(QStringLiteral("clientOsLabel"), osLabel());
    body.insert(QStringLiteral("appVersion"), QLatin1String(appVersionPrefix) + appVersionString());
    body.insert(QStringLiteral("hostname"), hostName());
    body.insert(QStringLiteral("deviceInstanceId"), deviceInstanceId());
    body.insert(QStringLiteral("locale"), isEstonian() ? QStringLiteral("et") : QStringLiteral("en"));
    // The token is sent only when the credentials carry one; the locale is "et" when isEstonian()
    // holds and "en" otherwise.
    if (credentials.sessionToken)
        body.insert(QStringLiteral("sessionToken"), *credentials.sessionToken);
    return body;
}

} // namespace VektamorAPI
