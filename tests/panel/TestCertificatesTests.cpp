/*
 * Checks the generated test certificate chain itself: it verifies for localhost but not for
 * another host name, an expired leaf is reported as expired, a chain made with another root has a
 * different root pin, and pins have the length of base64-encoded SHA-256 digests.
 */
#include "common/TestCertificates.h"

#include <QSslError>
#include <gtest/gtest.h>

using namespace testcerts;

namespace {

// QSslCertificate::verify only trusts the system store, so a self-made root shows up as an
// untrusted self-signed certificate; every other error is a fault of the generated chain.
QList<QSslError::SslError> chainErrors(const TestChain& chain, const QString& host) {
    // The served chain plus the root, so verification sees the whole path up to the self-made
    // anchor.
    QList<QSslCertificate> toVerify = chain.servedChain();
    toVerify << chain.root.certificate();
    QList<QSslError::SslError> out;
    for (const QSslError& error : QSslCertificate::verify(toVerify, host)) {
        if (error.error() != QSslError::SelfSignedCertificateInChain)
            out << error.error();
    }
    return out;
}

} // namespace

TEST(TestCertificates, ChainIsWellFormedForItsHosts) {
    const TestChain chain = makeChain();
    EXPECT_TRUE(chainErrors(chain, QStringLiteral("localhost")).isEmpty());
    EXPECT_TRUE(chainErrors(chain, QStringLiteral("other.test")).contains(QSslError::HostNameMismatch));
    // Two calls that make roots must give different root keys, or pin-mismatch tests elsewhere
    // would pass for the wrong reason.
    EXPECT_NE(chain.root.pin(), makeChainWithOtherRoot().root.pin());
}

TEST(TestCertificates, ExpiredLeafIsReportedExpired) {
    LeafOptions options;
    // Both offsets are negative, in seconds (-864000 and -86400), so the leaf's whole validity
    // period lies in the past.
    options.notBeforeOffset = -10 * 24 * 3600;
    options.notAfterOffset = -24 * 3600;
    EXPECT_TRUE(
        chainErrors(makeChain(options), QStringLiteral("localhost")).contains(QSslError::CertificateExpired));
}

TEST(TestCertificates, PinsAreBase64OfSha256) {
    const TestChain chain = makeChain();
    // 44 characters is base64 of 32 bytes: eleven groups of four, the last with one padding
    // character.
    EXPECT_EQ(chain.leaf.pin().size(), 44);
    EXPECT_EQ(QByteArray::fromBase64(chain.leaf.pin().toLatin1()).size(), 32);
    EXPECT_NE(chain.leaf.pin(), chain.intermediate.pin());
    EXPECT_FALSE(chain.leaf.privateKey().isNull());
}
