/*
 * Checks the frame layer and the CBOR wire codec on their own. encodeVpnFrame puts a header before
 * each payload, and VpnFrameReader rebuilds whole payloads from bytes that arrive in any split.
 * encodeVpnWireMessage and decodeVpnWireMessage turn VpnWireMessage values into CBOR maps and
 * back. The tests cover reassembly at many piece sizes, size caps on the encoder and the reader,
 * the reader's lasting failed state, round trips of every message kind, rejection of malformed
 * maps, and a random-damage loop over every decoder.
 */
#include "platform/vpn/VpnFrame.h"
#include "platform/vpn/VpnRecordCodec.h"
#include "platform/vpn/VpnWire.h"

#include <QCborMap>
#include <QCborValue>
#include <gtest/gtest.h>
#include <random>

using namespace platform::vpn;

TEST(VpnFrame, RoundTripsPayloadsDeliveredInAnyPieces) {
    // The payloads include an empty one, which must still give its own frame, one of 70000 bytes,
    // and one made of NUL and control bytes, so frame boundaries cannot depend on content.
    const QList<QByteArray> payloads = {QByteArray("first"), QByteArray(), QByteArray(70000, 'x'),
                                        QByteArray("\0\1\2", 3)};
    QByteArray stream;
    // The default cap admits every payload here, so the returned optional is dereferenced
    // directly.
    for (const auto& payload : payloads)
        stream += *encodeVpnFrame(payload);

    // Pieces of 1 byte are the hardest case and the full stream size is the easiest, with one
    // append. The sizes in between cut headers and payloads at varied offsets.
    for (int piece : {1, 3, 4, 5, 1000, int(stream.size())}) {
        // Each piece size gets a fresh reader, so no bytes carry over between runs.
        VpnFrameReader reader;
        QList<QByteArray> got;
        for (qsizetype offset = 0; offset < stream.size(); offset += piece) {
            ASSERT_TRUE(reader.append(stream.mid(offset, piece)));
            // Each append is drained at once, because one piece may complete several frames or
            // none.
            while (auto payload = reader.next())
                got.append(*payload);
        }
        EXPECT_EQ(got, payloads) << "piece size " << piece;
        // After the last frame nothing may stay buffered, even though pieces rarely end on a frame
        // boundary.
        EXPECT_EQ(reader.pendingBytes(), 0);
    }
}

TEST(VpnFrame, PartialFrameWaitsForTheRest) {
    const QByteArray frame = *encodeVpnFrame(QByteArray("hello"));
    VpnFrameReader reader;
    // Only the first six bytes of the frame arrive, which is short of the whole frame. next()
    // yields nothing, and all six bytes stay held for later.
    ASSERT_TRUE(reader.append(frame.left(6)));
    EXPECT_FALSE(reader.next());
    EXPECT_EQ(reader.pendingBytes(), 6);
    ASSERT_TRUE(reader.append(frame.mid(6)));
    // Once the rest arrives, the held bytes and the new ones make up the whole payload.
    EXPECT_EQ(reader.next(), QByteArray("hello"));
}

TEST(VpnFrame, SizeCapIsEnforcedOnBothEnds) {
    // The cap includes its own value: 16 bytes encode under a cap of 16, and 17 are refused.
    EXPECT_TRUE(encodeVpnFrame(QByteArray(16, 'a'), 16));
    EXPECT_FALSE(encodeVpnFrame(QByteArray(17, 'a'), 16));

    // A reader with the same cap accepts a frame of exactly the cap size.
    VpnFrameReader atCap(16);
    ASSERT_TRUE(atCap.append(*encodeVpnFrame(QByteArray(16, 'a'))));
    EXPECT_EQ(atCap.next(), QByteArray(16, 'a'));

    // The header alone is enough to refuse: nothing of the payload is buffered.
    VpnFrameReader reader(16);
    EXPECT_FALSE(reader.append(QByteArray("\x00\x00\x00\x11", 4)));
    // The refusal is lasting: the reader reports failed() from now on.
    EXPECT_TRUE(reader.failed());
    EXPECT_EQ(reader.pendingBytes(), 0);
    // Even a valid frame is refused after the failure, and next() has nothing to give.
    EXPECT_FALSE(reader.append(*encodeVpnFrame(QByteArray("ok"))));
    EXPECT_FALSE(reader.next());

    // A reader built with the default cap also refuses this header at once.
    VpnFrameReader huge;
    EXPECT_FALSE(huge.append(QByteArray("\xff\xff\xff\xff", 4)));
}

TEST(VpnFrame, FramesBeforeAnOversizedOneAreStillDelivered) {
    VpnFrameReader reader(16);
    QByteArray stream = *encodeVpnFrame(QByteArray("fine"));
    // A header over the cap of 16 follows a complete frame in the same append.
    stream += QByteArray("\x00\x01\x00\x00", 4);
    // append reports the failure, but the frame completed before the bad header is still handed
    // out.
    EXPECT_FALSE(reader.append(stream));
    EXPECT_EQ(reader.next(), QByteArray("fine"));
}

// Builds one message of each kind with the fields that kind carries, and expects the decoded value
// to equal the original.
TEST(VpnWire, EveryKindRoundTrips) {
    VpnWireMessage start;
    start.kind = VpnWireMessage::Kind::start;
    start.record = QByteArray("\xa1\x61v\x01", 4);
    start.options = {{QStringLiteral("activationAttemptId"), QStringLiteral("6F1C...")}};
    VpnWireMessage message;
    message.kind = VpnWireMessage::Kind::message;
    message.sequence = 7;
    // A single NUL byte checks that binary data is kept byte for byte.
    message.data = QByteArray(1, '\0');
    // A reply with no data checks that missing data stays missing after the round trip.
    VpnWireMessage emptyReply;
    emptyReply.kind = VpnWireMessage::Kind::reply;
    emptyReply.sequence = 7;
    VpnWireMessage status;
    status.kind = VpnWireMessage::Kind::status;
    status.status = 3;
    status.connectedSinceMs = 1760000000000;
    // This message is left default-constructed, so the round trip also covers default field
    // values.
    VpnWireMessage hello;
    VpnWireMessage stop;
    stop.kind = VpnWireMessage::Kind::stop;

    for (const auto& original : {start, message, emptyReply, status, hello, stop}) {
        auto decoded = decodeVpnWireMessage(encodeVpnWireMessage(original));
        ASSERT_TRUE(decoded);
        EXPECT_EQ(*decoded, original);
    }
}

TEST(VpnWire, MalformedMessagesAreRejected) {
    // Encodes a map of text keys, so each row below states only the fields it breaks.
    auto cbor = [](std::initializer_list<std::pair<QString, QCborValue>> entries) {
        QCborMap map;
        for (const auto& [key, value] : entries)
            map.insert(key, value);
        return QCborValue(map).toCbor();
    };
    // Each row breaks one rule: not CBOR, a top-level value that is not a map, a missing or
    // unknown "t", a required field left out, a field of the wrong CBOR type, or a number out of
    // range.
    const std::vector<std::pair<const char*, QByteArray>> rows = {
        {"not CBOR", QByteArray("\xff\xff", 2)},
        {"not a map", QCborValue(5).toCbor()},
        {"no type", cbor({{"n", 1}})},
        {"unknown type", cbor({{"t", QStringLiteral("launch")}})},
        {"start without record", cbor({{"t", QStringLiteral("start")}})},
        {"start with text options",
         cbor({{"t", QStringLiteral("start")}, {"record", QByteArray("x")}, {"options", 1}})},
        {"message with negative sequence", cbor({{"t", QStringLiteral("message")}, {"n", -1}})},
        {"reply with text data",
         cbor({{"t", QStringLiteral("reply")}, {"n", 1}, {"data", QStringLiteral("x")}})},
        {"status out of range", cbor({{"t", QStringLiteral("status")}, {"s", 100000}})},
        {"status as text", cbor({{"t", QStringLiteral("status")}, {"s", QStringLiteral("3")}})},
    };
    // The row name is streamed into the failure message so a failing row can be identified.
    for (const auto& [name, bytes] : rows)
        EXPECT_FALSE(decodeVpnWireMessage(bytes)) << name;
}

TEST(VpnWire, DamagedInputNeverCrashesTheDecoders) {
    // Socket frames and record files are outside input: flip bytes of valid encodings and feed
    // random bytes; every decoder must refuse or accept cleanly.
    VpnWireMessage start;
    start.kind = VpnWireMessage::Kind::start;
    // A real encoded record is used as a seed, so that flipped bytes land inside structure the
    // decoders actually parse.
    start.record = encodeVpnRecord(VpnManagerRecord{QStringLiteral("00000000-0000-4000-8000-000000000001"),
                                                    QStringLiteral("Vektamor"), true, false,
                                                    QList<OnDemandRule>{{}}, TunnelProviderProtocol{}, 3, 1});
    start.options = {{QStringLiteral("activationAttemptId"), QStringLiteral("X")}};
    const QList<QByteArray> seeds = {encodeVpnWireMessage(start), start.record};
    // The fixed seed makes every run feed the same damaged inputs, so a crash can be repeated.
    std::mt19937 random(20261216);
    for (int round = 0; round < 3000; ++round) {
        // Each round starts from a fresh copy of a non-empty seed, taking the two seeds in turn.
        QByteArray input = seeds[round % seeds.size()];
        // Between one and four bytes are overwritten each round.
        const int flips = 1 + int(random() % 4);
        for (int i = 0; i < flips; ++i)
            input[qsizetype(random() % input.size())] = char(random());
        // Every fifth round also cuts the input to a random length between 0 and the full size.
        if (round % 5 == 0)
            input.truncate(qsizetype(random() % (input.size() + 1)));
        (void)decodeVpnWireMessage(input);
        (void)decodeVpnRecord(input);
        // The cap of 4096 limits what a damaged header can make the reader wait for. Its append
        // result is ignored, because only a crash would count as a failure.
        VpnFrameReader reader(4096);
        reader.append(input);
        // The reader is drained until next() gives nothing, whether the input was refused or
        // accepted.
        while (reader.next()) {
        }
    }
    // Reaching this line is the whole check: no decoder crashed on any input.
    SUCCEED();
}
