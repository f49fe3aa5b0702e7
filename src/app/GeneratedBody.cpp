#include "app/GeneratedBody.h"

#include "platform/core/Random.h"

#include <algorithm>
#include <cstring>

GeneratedBody::GeneratedBody(qint64 size, QObject* parent)
    : QIODevice(parent), m_size(std::max<qint64>(size, 0)) {
    // A failing source leaves a fixed key: the body is still the right size, only less random.
    if (!platform::randomBytes(m_key.data(), sizeof m_key))
        m_key = {0x9e3779b97f4a7c15ULL, 0xbf58476d1ce4e5b9ULL};
    open(QIODevice::ReadOnly);
}

// SplitMix64's mixer over the word index: cheap, position-addressable and without visible
// pattern, so no compressing middle box can shrink the body.
quint64 GeneratedBody::word(quint64 index) const {
    quint64 z = m_key[0] + (index + 1) * 0x9e3779b97f4a7c15ULL;
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
    return (z ^ (z >> 31)) ^ m_key[1];
}

qint64 GeneratedBody::readData(char* data, qint64 maxSize) {
    const qint64 start = pos();
    const qint64 count = std::min(maxSize, m_size - start);
    if (count <= 0)
        return 0;
    qint64 done = 0;
    while (done < count) {
        const qint64 offset = start + done;
        const quint64 value = word(static_cast<quint64>(offset) / 8);
        const int skip = static_cast<int>(offset % 8);
        const qint64 piece = std::min<qint64>(8 - skip, count - done);
        std::memcpy(data + done, reinterpret_cast<const char*>(&value) + skip,
                    static_cast<std::size_t>(piece));
        done += piece;
    }
    return count;
}
