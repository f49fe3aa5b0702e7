/*
 * Checks and normalizes an HTTPS front's host and path, converts a front to and from its
 * provider-configuration entry, and builds its WebSocket URL. Reading a front from a provider
 * configuration goes back through validated(), so a stored front must pass the same checks as a
 * new one. The file also resolves a host to distinct address texts and turns transport errors into
 * short texts.
 */
#include "tunnel/HttpsFront.h"

#include <QHostInfo>
#include <QRegularExpression>

namespace {

QString trimmedOf(const std::optional<QString>& text) {
    // QString::trimmed covers blanks and line breaks alike.
    return text ? text->trimmed() : QString();
}

// The patterns already carry anchors, but the start and length check still requires the match to
// cover the entire text. An invalid pattern rejects everything.
bool matchesWhole(const QRegularExpression& expression, const QString& text) {
    if (!expression.isValid())
        return false;
    const QRegularExpressionMatch match = expression.match(text);
    return match.hasMatch() && match.capturedStart() == 0 && match.capturedLength() == text.size();
}

} // namespace

std::optional<VektamorWssFront> VektamorWssFront::validated(const std::optional<QString>& host,
                                                            const std::optional<QString>& path) {
    // Host rules: 1 to 253 characters in total, labels of 1 to 63 lower-case letters, digits or
    // inner hyphens, at least one dot, and an alphabetic last label of 2 to 63 letters. For
    // example, " Cdn.Example.com" becomes "cdn.example.com" and passes, while "localhost" fails
    // because it has no dot.
    static const QRegularExpression hostPattern(
        QStringLiteral("^(?=.{1,253}$)([a-z0-9]([a-z0-9-]{0,61}[a-z0-9])?\\.)+[a-z]{2,63}$"));
    // Path rules: a slash, then at most 120 letters, digits, '.', '_', '~', '-' or '/'. So "/ws"
    // passes and "/a?b" fails.
    static const QRegularExpression pathPattern(QStringLiteral("^/[A-Za-z0-9._~/-]{0,120}$"));

    const QString cleanHost = trimmedOf(host).toLower();
    const QString cleanPath = trimmedOf(path);
    // '$' also matches before a final line break, so line breaks are refused explicitly.
    if (cleanHost.contains(QLatin1Char('\n')) || !matchesWhole(hostPattern, cleanHost))
        return std::nullopt;
    if (cleanPath.contains(QLatin1Char('\n')) || !matchesWhole(pathPattern, cleanPath))
        return std::nullopt;
    // Single dots are allowed, so "/a.b" passes, but any "..", as in "/a/../b", is refused.
    if (cleanPath.contains(QStringLiteral("..")))
        return std::nullopt;
    return VektamorWssFront{cleanHost, cleanPath};
}

QVariantMap VektamorWssFront::providerValue() const {
    return {{QStringLiteral("host"), host}, {QStringLiteral("path"), path}};
}

std::optional<VektamorWssFront>
VektamorWssFront::fromProviderConfiguration(const std::optional<QVariantMap>& configuration) {
    if (!configuration)
        return std::nullopt;
    const QVariant entry = configuration->value(providerKey());
    // A missing entry, or one stored as any type other than a map, yields nothing instead of being
    // converted.
    if (entry.typeId() != QMetaType::QVariantMap)
        return std::nullopt;
    const QVariantMap front = entry.toMap();
    auto textEntry = [&front](const QString& key) -> std::optional<QString> {
        const QVariant value = front.value(key);
        if (value.typeId() != QMetaType::QString)
            return std::nullopt;
        return value.toString();
    };
    return validated(textEntry(QStringLiteral("host")), textEntry(QStringLiteral("path")));
}

std::optional<QUrl> VektamorWssFront::url(std::uint16_t port) const {
    const QUrl result(QStringLiteral("wss://") + host + path + QStringLiteral("?p=") + QString::number(port),
                      QUrl::StrictMode);
    if (!result.isValid())
        return std::nullopt;
    return result;
}

size_t qHash(const VektamorWssFront& front, size_t seed) noexcept {
    return qHashMulti(seed, front.host, front.path);
}

QStringList resolveFrontAddresses(const QString& host) {
    const QHostInfo info = QHostInfo::fromName(host);
    QStringList result;
    // Any resolver error gives an empty list. A duplicate address keeps only its first position.
    if (info.error() != QHostInfo::NoError)
        return result;
    for (const QHostAddress& address : info.addresses()) {
        const QString text = address.toString();
        if (!text.isEmpty() && !result.contains(text))
            result.append(text);
    }
    return result;
}

QString VektamorWssError::description() const {
    struct Describe {
        QString operator()(const Bind& e) const {
            return QStringLiteral("bind-") + QString::number(e.errorNumber);
        }
        QString operator()(const Connection& e) const { return e.text; }
        QString operator()(const Timeout&) const { return QStringLiteral("timeout"); }
        QString operator()(const Closed&) const { return QStringLiteral("closed"); }
    };
    return std::visit(Describe{}, m_value);
}
