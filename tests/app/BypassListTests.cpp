/*
 * Tests the bypass list helpers: turning a typed entry into its stored form or an error, limits on
 * domain labels, duplicate checks by text, removal of equal entries, resolution of entries to
 * address blocks through scripted probes, and the framing of the live-update message and its
 * reply.
 */
#include "app/BypassList.h"
#include "platform/ProbesScripted.h"

#include <gtest/gtest.h>

namespace {

// Maps an error result to an empty string, so a comparison with the expected entry fails visibly
// instead of throwing.
QString entryOf(const std::variant<QString, BypassEntryError>& result) {
    return std::holds_alternative<QString>(result) ? std::get<QString>(result) : QString();
}

} // namespace

TEST(BypassList, ChecksTypedEntries) {
    struct Row {
        QString typed;
        std::optional<const char*> stored; // nothing = invalid
    };
    const std::vector<Row> rows = {
        {"  Example.COM \n", "example.com"},
        {"*.example.com", "*.example.com"},
        {"10.0.0.1", "10.0.0.1"},
        {"10.0.0.1/32", "10.0.0.1/32"},
        {"10.1.2.3/8", "10.1.2.3/8"},
        {"2001:DB8::1", "2001:db8::1"},
        {"a-b.co.uk", "a-b.co.uk"},
        {"1.2.3", std::nullopt},
        {"1.2.3.256", std::nullopt},
        {"localhost", std::nullopt},
        {"-a.com", std::nullopt},
        {"a-.com", std::nullopt},
        {"a_b.com", std::nullopt},
        {"10.0.0.0/33", std::nullopt},
        {"10.0.0.0/", std::nullopt},
        {"/8", std::nullopt},
        {"example.c0m", std::nullopt},
        {"example..com", std::nullopt},
        {"*.", std::nullopt},
        {"**.example.com", std::nullopt},
        {"", std::nullopt},
        {QString::fromUtf8("2001:db8::1\0x", 13), std::nullopt},
        {QString::fromUtf8("10.0.0.1\0", 9), std::nullopt},
    };
    for (const auto& row : rows) {
        // Each row is checked against an empty list, so no row can fail as a duplicate.
        const auto result = checkBypassEntry(row.typed, {});
        const std::string typed = row.typed.toStdString();
        if (row.stored) {
            EXPECT_EQ(entryOf(result), QString::fromUtf8(*row.stored)) << typed;
        } else {
            // ASSERT stops the row before std::get could throw on a string result.
            ASSERT_TRUE(std::holds_alternative<BypassEntryError>(result)) << typed;
            EXPECT_EQ(std::get<BypassEntryError>(result), BypassEntryError::Invalid) << typed;
        }
    }
    EXPECT_EQ(bypassEntryErrorText(BypassEntryError::Invalid),
              QStringLiteral("Enter a valid IP, CIDR, or domain"));
    EXPECT_EQ(bypassEntryErrorText(BypassEntryError::Duplicate), QStringLiteral("Already in the list"));
}

TEST(BypassList, LabelLengthLimits) {
    // A label of 63 characters passes; 64 characters fail.
    const QString label63(63, QLatin1Char('a'));
    EXPECT_TRUE(isBypassDomainName(QString(label63 + QStringLiteral(".com"))));
    EXPECT_FALSE(isBypassDomainName(QString(label63 + QStringLiteral("a.com"))));
    // A long run of labels is decided without backtracking.
    QString many;
    // This gives 5000 labels "a-a." followed by "1", about 20,000 characters; it must be rejected,
    // and quickly.
    for (int i = 0; i < 5000; ++i)
        many += QStringLiteral("a-a.");
    EXPECT_FALSE(isBypassDomainName(QString(many + QStringLiteral("1"))));
}

TEST(BypassList, DuplicatesCompareText) {
    const QStringList existing = {QStringLiteral("example.com"), QStringLiteral("10.0.0.1")};
    EXPECT_EQ(std::get<BypassEntryError>(checkBypassEntry(QStringLiteral("EXAMPLE.com"), existing)),
              BypassEntryError::Duplicate);
    EXPECT_EQ(entryOf(checkBypassEntry(QStringLiteral("10.0.0.1/32"), existing)),
              QStringLiteral("10.0.0.1/32"));
}

TEST(BypassList, RemovesEveryEqualEntryOnly) {
    const QStringList entries = {QStringLiteral("a.com"), QStringLiteral("b.com"), QStringLiteral("a.com")};
    EXPECT_EQ(removingBypassEntry(entries, QStringLiteral("a.com")), QStringList{QStringLiteral("b.com")});
    // Removal compares exactly: "A.com" removes nothing, and "a.com" removes both copies.
    EXPECT_EQ(removingBypassEntry(entries, QStringLiteral("A.com")), entries);
}

TEST(BypassList, LookupResolvesNamesInOrder) {
    platform::ScriptedProbes probes;
    probes.names.insert(QStringLiteral("example.com"), {QHostAddress(QStringLiteral("192.0.2.1")),
                                                        QHostAddress(QStringLiteral("2001:db8::1")),
                                                        QHostAddress(QStringLiteral("192.0.2.1"))});
    const QStringList entries = {QStringLiteral("10.0.0.0/8"), QStringLiteral("*.example.com"),
                                 QStringLiteral("nowhere.test")};
    const auto blocks = QCoro::waitFor(lookup(entries, probes));
    std::vector<std::string> texts;
    for (const auto& block : blocks)
        texts.push_back(block.description());
    // The CIDR passes through without a lookup, the wildcard resolves as its base name, IPv4
    // addresses become /32 and IPv6 /128, and the name with no scripted answer adds nothing,
    // though it is still looked up.
    EXPECT_EQ(texts, (std::vector<std::string>{"10.0.0.0/8", "192.0.2.1/32", "2001:db8::1/128"}));
    EXPECT_EQ(probes.resolveCalls,
              (std::vector<QString>{QStringLiteral("example.com"), QStringLiteral("nowhere.test")}));
}

TEST(BypassList, LiveUpdateMessageAndReply) {
    const QByteArray message = liveUpdateMessage("[Interface]\n");
    EXPECT_EQ(message, QByteArray("\x01[Interface]\n"));
    // Only the exact one-byte reply counts as applied; an empty, longer, different or missing
    // reply does not.
    EXPECT_TRUE(liveUpdateApplied(QByteArray("\x01", 1)));
    EXPECT_FALSE(liveUpdateApplied(QByteArray("\x01\x01", 2)));
    EXPECT_FALSE(liveUpdateApplied(QByteArray()));
    EXPECT_FALSE(liveUpdateApplied(QByteArray("\x00", 1)));
    EXPECT_FALSE(liveUpdateApplied(std::nullopt));
}
