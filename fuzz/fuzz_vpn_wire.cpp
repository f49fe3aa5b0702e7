// VPN layer decoders: the stored manager record, the session socket's frames and the messages in
// them. Any bytes must decode or be refused; whatever decodes must encode to bytes that decode to
// a value encoding to the same bytes; the frame reader must account for every byte it took.
#include "platform/vpn/VpnFrame.h"
#include "platform/vpn/VpnRecordCodec.h"
#include "platform/vpn/VpnWire.h"

#include <cstdio>
#include <cstdlib>

using namespace platform::vpn;

namespace {

[[noreturn]] void fail(const char* what) {
    std::fprintf(stderr, "%s\n", what);
    std::abort();
}

void checkRecord(const QByteArray& bytes) {
    const auto decoded = decodeVpnRecord(bytes);
    const auto* record = std::get_if<VpnManagerRecord>(&decoded);
    if (record == nullptr)
        return;
    const QByteArray stored = encodeVpnRecord(*record);
    const auto again = decodeVpnRecord(stored);
    const auto* reread = std::get_if<VpnManagerRecord>(&again);
    if (reread == nullptr)
        fail("a stored record does not read back");
    if (encodeVpnRecord(*reread) != stored)
        fail("storing a record is not stable");
}

void checkMessage(const QByteArray& payload) {
    const auto message = decodeVpnWireMessage(payload);
    if (!message)
        return;
    const QByteArray sent = encodeVpnWireMessage(*message);
    const auto again = decodeVpnWireMessage(sent);
    if (!again)
        fail("a sent message does not read back");
    if (encodeVpnWireMessage(*again) != sent)
        fail("sending a message is not stable");
}

// The first byte picks the sizes of the pieces the rest arrives in.
void checkFrames(const std::uint8_t* data, std::size_t size) {
    if (size == 0)
        return;
    constexpr qsizetype cap = 4096;
    VpnFrameReader reader(cap);
    const std::size_t step = 1 + data[0] % 64;
    qsizetype handedOut = 0;
    std::size_t offset = 1;
    while (offset < size && !reader.failed()) {
        const std::size_t length = std::min(step, size - offset);
        reader.append(
            QByteArray(reinterpret_cast<const char*>(data + offset), static_cast<qsizetype>(length)));
        offset += length;
        while (const auto payload = reader.next()) {
            if (payload->size() > cap)
                fail("a payload above the cap was handed out");
            handedOut += 4 + payload->size();
            checkMessage(*payload);
        }
    }
    if (!reader.failed() && handedOut + reader.pendingBytes() != static_cast<qsizetype>(size - 1))
        fail("the frame reader lost or invented bytes");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    checkRecord(bytes);
    checkMessage(bytes);
    checkFrames(data, size);
    return 0;
}
