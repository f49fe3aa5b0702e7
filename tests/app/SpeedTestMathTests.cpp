/*
 * Tests the pure speed-test helpers: rounding, which latency samples are kept and the loss they
 * imply, median and jitter, and the colo taken from a ray value. It also covers phase timing and
 * rates, upload body sizing, the composed result, and GeneratedBody, a seekable device of
 * generated bytes. Rounding is half away from zero throughout, so values like 87.5 and 1.25 round
 * up.
 */
#include "app/GeneratedBody.h"
#include "app/SpeedTestMath.h"

#include <gtest/gtest.h>

using namespace speedtest;

TEST(SpeedTestMath, RoundsHalvesAwayFromZero) {
    // Halves round away from zero for both signs, and 1.25 to one decimal gives 1.3.
    EXPECT_EQ(roundTo(2.5, 0), 3.0);
    EXPECT_EQ(roundTo(87.5, 0), 88.0);
    EXPECT_EQ(roundTo(-2.5, 0), -3.0);
    EXPECT_DOUBLE_EQ(roundTo(1.25, 1), 1.3);
    EXPECT_DOUBLE_EQ(roundTo(1.24, 1), 1.2);
}

TEST(SpeedTestMath, LatencySamplesKeptAndTheirLoss) {
    struct Row {
        const char* name;
        int successes;
        int failures;
        std::size_t kept;
        int lossPct;
    };
    // With three or more successes the first sample is dropped, so kept.front() is the second
    // sample, 11. Loss is failures over kept plus failures, rounded: 1/7 = 14.3 gives 14, 2/7 =
    // 28.6 gives 29, 5/7 = 71.4 gives 71, 6/8 is 75 and 7/8 = 87.5 gives 88. No kept samples gives
    // 100, even with no failures.
    const std::vector<Row> rows = {
        {"eight successes keep seven", 8, 0, 7, 0},
        {"seven and one failure: 1/7", 7, 1, 6, 14},
        {"six and two failures: 2/7", 6, 2, 5, 29},
        {"three successes drop the first", 3, 5, 2, 71},
        {"two successes keep both", 2, 6, 2, 75},
        {"one success: 7/8 is 87.5, rounded up", 1, 7, 1, 88},
        {"no success", 0, 8, 0, 100},
        {"nothing counted", 0, 0, 0, 100},
    };
    for (const Row& row : rows) {
        std::vector<double> samples;
        for (int i = 0; i < row.successes; ++i)
            samples.push_back(10.0 + i);
        const std::vector<double> kept = keptLatencySamples(samples);
        EXPECT_EQ(kept.size(), row.kept) << row.name;
        if (row.successes >= 3) {
            EXPECT_EQ(kept.front(), 11.0) << row.name;
        }
        EXPECT_EQ(latencyLossPct(static_cast<int>(kept.size()), row.failures), row.lossPct) << row.name;
    }
}

TEST(SpeedTestMath, MedianIsTheUpperMiddleAndJitterFollowsMeasuredOrder) {
    struct Row {
        const char* name;
        std::vector<double> samples;
        std::optional<double> median;
        std::optional<double> jitter;
    };
    // The median takes the upper middle of the sorted samples and rounds to a whole number, so
    // 23.4 gives 23. Jitter averages the absolute steps in measured order and rounds to one
    // decimal. For {50, 10, 40, 20} the median is 40 and the steps 40, 30, 20 average 30. Seven
    // samples have steps 6 down to 1, summing 21, and 21/6 = 3.5. 10 to 10.25 is a 0.25 step,
    // which gives 0.3.
    const std::vector<Row> rows = {
        {"empty", {}, std::nullopt, std::nullopt},
        {"one sample has no jitter", {23.4}, 23.0, 0.0},
        {"two samples: the larger", {12.0, 30.0}, 30.0, 18.0},
        {"even count takes the upper middle", {10, 20, 30, 40, 50, 60}, 40.0, 10.0},
        {"unsorted: median sorts, jitter does not", {50, 10, 40, 20}, 40.0, 30.0},
        {"odd count: the middle of seven", {7, 1, 6, 2, 5, 3, 4}, 4.0, 3.5},
        {"median rounds half away from zero", {12.5, 12.5, 12.5}, 13.0, 0.0},
        {"jitter rounds to one decimal", {10.0, 10.25}, 10.0, 0.3},
    };
    for (const Row& row : rows) {
        const auto [median, jitter] = medianAndJitter(row.samples);
        EXPECT_EQ(median, row.median) << row.name;
        ASSERT_EQ(jitter.has_value(), row.jitter.has_value()) << row.name;
        if (jitter) {
            EXPECT_DOUBLE_EQ(*jitter, *row.jitter) << row.name;
        }
    }
}

TEST(SpeedTestMath, ColoIsTheLastPieceOfTheRay) {
    struct Row {
        const char* ray;
        std::optional<QString> colo;
    };
    // The colo is the last non-empty dash-separated piece. A value with no dash, only dashes,
    // nothing at all, or a final piece of undecodable bytes gives nothing.
    const std::vector<Row> rows = {
        {"8f1e2d3c4b5a6978-TLL", QStringLiteral("TLL")},
        {"8f1e2d3c4b5a6978-", QStringLiteral("8f1e2d3c4b5a6978")},
        {"a--FRA--", QStringLiteral("FRA")},
        {"8f1e2d3c4b5a6978", std::nullopt},
        {"-", std::nullopt},
        {"---", std::nullopt},
        {"", std::nullopt},
        {"id-\xff\xfe", std::nullopt},
    };
    for (const Row& row : rows)
        EXPECT_EQ(coloFromRay(QByteArray(row.ray)), row.colo) << row.ray;
}

TEST(SpeedTestMath, RatesAndPhaseTimes) {
    // Eight seconds of phase that ran 8.1 s count as 8000 ms.
    EXPECT_EQ(phaseMilliseconds(8, 8.1), 8000.0);
    EXPECT_EQ(phaseMilliseconds(8, 2.5), 2500.0);
    // Mbps is bytes * 8 / milliseconds / 1000: 10'000'000 bytes in 8 s is 10. 1'048'576 bytes in
    // 16 s is 0.524, expected as 0.5. Zero or negative bytes and zero time give no rate.
    EXPECT_EQ(rateMbps(10'000'000, 8000), 10.0);
    EXPECT_EQ(rateMbps(1'048'576, 16000), 0.5);
    EXPECT_EQ(rateMbps(0, 8000), std::nullopt);
    EXPECT_EQ(rateMbps(10'000'000, 0), std::nullopt);
    EXPECT_EQ(rateMbps(-5, 8000), std::nullopt);
}

TEST(SpeedTestMath, UploadBodiesDoubleWhileFastUpToTheLargest) {
    // Starting at 262'144 bytes, each request under a second doubles the next body until it caps
    // at 16'777'216.
    std::vector<qint64> sizes{firstUploadBytes};
    for (int i = 0; i < 10; ++i)
        sizes.push_back(nextUploadBytes(sizes.back(), 0.4));
    const std::vector<qint64> expected = {262'144,    524'288,    1'048'576,  2'097'152,
                                          4'194'304,  8'388'608,  16'777'216, 16'777'216,
                                          16'777'216, 16'777'216, 16'777'216};
    EXPECT_EQ(sizes, expected);
    EXPECT_EQ(nextUploadBytes(524'288, 1.0), 524'288) << "a request of a second or more keeps the size";
    EXPECT_EQ(nextUploadBytes(524'288, 3.2), 524'288);
}

TEST(SpeedTestMath, ComposedResult) {
    // The network down: every latency request failed and nothing moved.
    VektamorSpeedResult down;
    // Only the loss field is set: eight failures and no samples give 100, and empty download and
    // upload outcomes give no rates.
    down.latencyLossPct = 100;
    EXPECT_EQ(composeSpeedResult({{}, 8, std::nullopt}, {}, {}), down);

    // Six samples and one failure give an upper-middle median of 40, steps of 10, and 1/7 rounding
    // to 14; the 0-byte upload yields no rate.
    SpeedLatencyOutcome latency{{10, 20, 30, 40, 50, 60}, 1, QStringLiteral("TLL")};
    const VektamorSpeedResult result = composeSpeedResult(latency, {10'000'000, 8000}, {0, 16000});
    EXPECT_EQ(result.latencyMs, 40.0);
    EXPECT_EQ(result.jitterMs, 10.0);
    EXPECT_EQ(result.latencyLossPct, 14);
    EXPECT_EQ(result.downloadMbps, 10.0);
    EXPECT_EQ(result.uploadMbps, std::nullopt);
    EXPECT_EQ(result.colo, QStringLiteral("TLL"));
}

TEST(GeneratedBody, HasItsSizeAndTheSameBytesAtAnOffsetHoweverRead) {
    // An odd size, so the final 777-byte read is partial.
    GeneratedBody body(100'003);
    // Not sequential, so the body supports the reset and seek that rereading needs.
    EXPECT_FALSE(body.isSequential());
    EXPECT_EQ(body.size(), 100'003);
    const QByteArray whole = body.readAll();
    ASSERT_EQ(whole.size(), 100'003);
    EXPECT_TRUE(body.atEnd());

    // Read back in odd pieces after a rewind, as the network layer does when it resends.
    ASSERT_TRUE(body.reset());
    QByteArray pieces;
    while (!body.atEnd())
        pieces += body.read(777);
    EXPECT_EQ(pieces, whole);
    ASSERT_TRUE(body.seek(12'345));
    EXPECT_EQ(body.read(13), whole.mid(12'345, 13));

    // Not a constant fill, and each body is its own.
    EXPECT_NE(whole.count(whole.at(0)), whole.size());
    GeneratedBody other(100'003);
    EXPECT_NE(other.readAll(), whole);
    EXPECT_TRUE(GeneratedBody(0).readAll().isEmpty());
}
