#pragma once

#include <QString>
#include <utility>
#include <variant>

// The error of a panel call. Its description is the text shown to the user.
class VektamorAPIError {
public:
    enum class Kind { sessionRevoked, server, network, badResponse };

    static VektamorAPIError sessionRevoked(QString message) {
        return {Kind::sessionRevoked, std::move(message)};
    }
    static VektamorAPIError server(QString text) { return {Kind::server, std::move(text)}; }
    static VektamorAPIError network(QString detail) { return {Kind::network, std::move(detail)}; }
    static VektamorAPIError badResponse() { return {Kind::badResponse, QString()}; }

    Kind kind() const { return m_kind; }
    // The panel's message, the server text or the transport detail; empty for badResponse.
    const QString& text() const { return m_text; }
    QString errorDescription() const;

    bool operator==(const VektamorAPIError&) const = default;

private:
    VektamorAPIError(Kind kind, QString text) : m_kind(kind), m_text(std::move(text)) {}

    Kind m_kind;
    QString m_text;
};

// The outcome of a panel call: a value or the error.
template <typename T> class PanelResult {
public:
    PanelResult(T value) : m_state(std::move(value)) {}
    PanelResult(VektamorAPIError error) : m_state(std::move(error)) {}

    bool ok() const { return std::holds_alternative<T>(m_state); }
    explicit operator bool() const { return ok(); }
    const T& value() const& { return std::get<T>(m_state); }
    T&& value() && { return std::get<T>(std::move(m_state)); }
    const VektamorAPIError& error() const { return std::get<VektamorAPIError>(m_state); }

private:
    std::variant<T, VektamorAPIError> m_state;
};

// Calls that give nothing on success.
struct PanelDone {
    bool operator==(const PanelDone&) const = default;
};
