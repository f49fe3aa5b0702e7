/*
 * Writes and checks the stamp that marks a launch at login. writeLoginHelperStamp stores a raw
 * uptime reading as 8 little-endian bytes with an atomic, owner-only write.
 * consumeLoginHelperStamp reads that reading back, deletes the file and accepts it only when it
 * lies at most the allowed age behind the caller's `now`. Both sides must take their readings from
 * rawUptimeNanoseconds so that the two values share one clock.
 */
#include "platform/LoginHelperStamp.h"

#include "platform/core/Files.h"

#include <QFile>
#include <QtEndian>
#include <ctime>

namespace platform {

namespace {

QString stampPath(const std::filesystem::path& folder) {
    return QFile::decodeName((folder / loginHelperStampFileName).c_str());
}

} // namespace

std::uint64_t rawUptimeNanoseconds() {
    timespec now{};
    if (clock_gettime(CLOCK_MONOTONIC_RAW, &now) != 0)
        return 0;
    // Seconds are scaled to nanoseconds and the fraction is added: 2 s and 500 ns give
    // 2'000'000'500.
    return std::uint64_t(now.tv_sec) * 1'000'000'000u + std::uint64_t(now.tv_nsec);
}

bool writeLoginHelperStamp(const std::filesystem::path& folder, std::uint64_t stamp) {
    char bytes[8];
    qToLittleEndian<quint64>(stamp, bytes);
    return !writeFileAtomically(folder / loginHelperStampFileName, std::string_view(bytes, sizeof(bytes)),
                                0600);
}

bool consumeLoginHelperStamp(const std::filesystem::path& folder, std::uint64_t now) {
    QFile file(stampPath(folder));
    if (!file.open(QIODevice::ReadOnly))
        return false;
    // One byte more than a stamp is enough to tell a wrong size.
    const QByteArray bytes = file.read(9);
    const bool read = file.error() == QFileDevice::NoError;
    file.close();
    if (!read)
        return false;
    file.remove();
    if (bytes.size() != 8)
        return false;
    const std::uint64_t stamp = qFromLittleEndian<quint64>(bytes.constData());
    // A stamp from before a restart reads as later than now.
    if (stamp > now)
        return false;
    return now - stamp <= loginHelperStampMaxAgeNanoseconds;
}

} // namespace platform
