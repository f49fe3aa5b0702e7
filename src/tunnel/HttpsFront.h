#pragma once

#include <QString>
#include <QStringList>
#include <QUrl>
#include <QVariantMap>
#include <cstdint>
#include <optional>
#include <variant>

// The HTTPS front a tunnel's datagrams can be carried to over a TLS WebSocket on port 443.
// Every front passes validated() before it is stored or used.
struct VektamorWssFront {
    QString host; // lower case
    QString path; // begins with "/"

    static std::optional<VektamorWssFront> validated(const std::optional<QString>& host,
                                                     const std::optional<QString>& path);
    static QString providerKey() { return QStringLiteral("VektamorWss"); }
    QVariantMap providerValue() const;
    static std::optional<VektamorWssFront>
    fromProviderConfiguration(const std::optional<QVariantMap>& configuration);
    std::optional<QUrl> url(std::uint16_t port) const;

    friend bool operator==(const VektamorWssFront&, const VektamorWssFront&) = default;
};

size_t qHash(const VektamorWssFront& front, size_t seed = 0) noexcept;

// Numeric addresses of a front host, in resolver order, each once. Blocking: call it off the
// main thread. Empty when the host does not resolve.
QStringList resolveFrontAddresses(const QString& host);

// Failures of the HTTPS transport.
class VektamorWssError {
public:
    struct Bind {
        std::int32_t errorNumber;
    };
    struct Connection {
        QString text;
    };
    struct Timeout {};
    struct Closed {};

    static VektamorWssError bind(std::int32_t errorNumber) { return VektamorWssError(Bind{errorNumber}); }
    static VektamorWssError connection(QString text) { return VektamorWssError(Connection{std::move(text)}); }
    static VektamorWssError timeout() { return VektamorWssError(Timeout{}); }
    static VektamorWssError closed() { return VektamorWssError(Closed{}); }

    QString description() const;
    const std::variant<Bind, Connection, Timeout, Closed>& value() const { return m_value; }

private:
    explicit VektamorWssError(std::variant<Bind, Connection, Timeout, Closed> value)
        : m_value(std::move(value)) {}
    std::variant<Bind, Connection, Timeout, Closed> m_value;
};
