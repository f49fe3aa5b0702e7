#pragma once

#include <QByteArray>
#include <deque>
#include <optional>

namespace platform::vpn {

// Frames on the session socket: a 4-byte big-endian payload length, then the payload.
// Anything larger than the cap is refused: the reader fails and the connection is dropped.
constexpr qsizetype maxVpnFramePayload = 1 << 20;

// Nothing when the payload exceeds `maxPayload`.
std::optional<QByteArray> encodeVpnFrame(const QByteArray& payload,
                                         qsizetype maxPayload = maxVpnFramePayload);

// Collects bytes as they arrive and hands out whole payloads in order.
class VpnFrameReader {
public:
    explicit VpnFrameReader(qsizetype maxPayload = maxVpnFramePayload) : m_maxPayload(maxPayload) {}

    // False once a header announced a payload above the cap; the reader then stays failed and
    // takes nothing more.
    bool append(const QByteArray& bytes);
    // The next complete payload, if one has arrived.
    std::optional<QByteArray> next();
    bool failed() const { return m_failed; }
    // Bytes held for a frame not yet complete.
    qsizetype pendingBytes() const { return m_buffer.size(); }

private:
    void extract();

    qsizetype m_maxPayload;
    QByteArray m_buffer;
    std::deque<QByteArray> m_ready;
    bool m_failed = false;
};

} // namespace platform::vpn
