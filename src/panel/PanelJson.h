#pragma once

#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QString>
#include <optional>

// Strict decoding of panel replies: a required key must hold a value of its type, an optional key
// may be missing or null, and any other value type fails the whole record.
namespace paneljson {

bool decodeValue(const QJsonValue& value, QString& out);
bool decodeValue(const QJsonValue& value, bool& out);
bool decodeValue(const QJsonValue& value, qint64& out);
bool decodeValue(const QJsonValue& value, double& out);

// Records provide `bool decodeValue(const QJsonValue&, Record&)` next to their type.
template <typename T> bool decodeValue(const QJsonValue& value, QList<T>& out) {
    if (!value.isArray())
        return false;
    const QJsonArray array = value.toArray();
    QList<T> list;
    list.reserve(array.size());
    for (const QJsonValue& element : array) {
        T item{};
        if (!decodeValue(element, item))
            return false;
        list.append(std::move(item));
    }
    out = std::move(list);
    return true;
}

// Walks one JSON object; the first failure sticks.
class ObjectReader {
public:
    explicit ObjectReader(const QJsonObject& object) : m_object(object) {}

    template <typename T> void required(const char* key, T& out) {
        if (!m_ok)
            return;
        const QJsonValue value = m_object.value(QLatin1String(key));
        if (value.isUndefined() || value.isNull() || !decodeValue(value, out))
            m_ok = false;
    }

    template <typename T> void optional(const char* key, std::optional<T>& out) {
        if (!m_ok)
            return;
        const QJsonValue value = m_object.value(QLatin1String(key));
        if (value.isUndefined() || value.isNull()) {
            out.reset();
            return;
        }
        T decoded{};
        if (!decodeValue(value, decoded)) {
            m_ok = false;
            return;
        }
        out = std::move(decoded);
    }

    bool ok() const { return m_ok; }

private:
    const QJsonObject& m_object;
    bool m_ok = true;
};

} // namespace paneljson
