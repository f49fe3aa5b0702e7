/*
 * Splits the socket byte stream into length-prefixed payloads. The encoder puts a 4-byte
 * big-endian length before each payload. The reader appends incoming bytes to a buffer, moves
 * every complete payload into a queue for `next`, and fails for good on a header above the cap.
 */
#include "platform/vpn/VpnFrame.h"

#include <QtEndian>

namespace platform::vpn {

std::optional<QByteArray> encodeVpnFrame(const QByteArray& payload, qsizetype maxPayload) {
    if (payload.size() > maxPayload)
        return std::nullopt;
    QByteArray frame(4, Qt::Uninitialized);
    // A 5-byte payload gets the header bytes 00 00 00 05.
    qToBigEndian<quint32>(static_cast<quint32>(payload.size()), frame.data());
    frame.append(payload);
    return frame;
}

bool VpnFrameReader::append(const QByteArray& bytes) {
    if (m_failed)
        return false;
    m_buffer.append(bytes);
    extract();
    return !m_failed;
}

void VpnFrameReader::extract() {
    qsizetype offset = 0;
    // Consecutive frames are read from a moving offset, and the consumed prefix is removed once at
    // the end instead of once per frame.
    while (m_buffer.size() - offset >= 4) {
        const quint32 length = qFromBigEndian<quint32>(m_buffer.constData() + offset);
        // The length is checked before waiting for the body, so an oversized header fails at once
        // without the body ever being buffered.
        if (static_cast<quint64>(length) > static_cast<quint64>(m_maxPayload)) {
            m_failed = true;
            m_buffer.clear();
            return;
        }
        // An incomplete body stays in the buffer, header included, until more bytes arrive.
        if (m_buffer.size() - offset - 4 < static_cast<qsizetype>(length))
            break;
        m_ready.push_back(m_buffer.mid(offset + 4, length));
        offset += 4 + length;
    }
    if (offset > 0)
        m_buffer.remove(0, offset);
}

std::optional<QByteArray> VpnFrameReader::next() {
    if (m_ready.empty())
        return std::nullopt;
    QByteArray payload = std::move(m_ready.front());
    m_ready.pop_front();
    return payload;
}

} // namespace platform::vpn
