/*
 * Checks the behaviour every platform::SecretStore must share, using only the interface: items
 * keyed by service and account, lookup of one item or of any item, opaque per-item references, and
 * removal by reference, by account or by service. It first clears both test services, so that
 * leftovers a persistent store kept from an earlier run cannot skew the counts. It clears them
 * again at the end. Callers pass any concrete store, and the steps run in one fixed order, each
 * relying on the items the earlier steps added or removed.
 */
#pragma once

#include "platform/SecretStore.h"

#include <gtest/gtest.h>

namespace secrettest {

// What every secret store must do, whatever keeps the items.
inline void expectGenericPasswordBehaviour(platform::SecretStore& store) {
    const QString service = QStringLiteral("com.vektamor.test.contract");
    const QString other = QStringLiteral("com.vektamor.test.other");
    // With no account, removeAll clears the whole service.
    ASSERT_TRUE(store.removeAll(service, std::nullopt));
    ASSERT_TRUE(store.removeAll(other, std::nullopt));

    EXPECT_FALSE(store.find(service, std::nullopt));
    EXPECT_EQ(store.references(service), QList<QByteArray>{});

    // The explicit length of 12 keeps the leading and embedded zero bytes, so the store must carry
    // secrets as raw bytes, not as C strings.
    const QByteArray binary("\x00\xff\xfe secret\n\x01", 12);
    ASSERT_TRUE(store.add(service, QStringLiteral("alice"), QByteArray("alice-pw")));
    ASSERT_TRUE(store.add(service, QStringLiteral("bob"), binary));
    ASSERT_TRUE(store.add(other, QStringLiteral("alice"), QByteArray("other-pw")));
    // One item per service and account, as the system keychain has it.
    EXPECT_FALSE(store.add(service, QStringLiteral("alice"), QByteArray("again")));

    EXPECT_EQ(store.find(service, QStringLiteral("alice")), QByteArray("alice-pw"));
    EXPECT_EQ(store.find(service, QStringLiteral("bob")), binary);
    EXPECT_FALSE(store.find(service, QStringLiteral("carol")));
    // With no account, find returns some item of the service; which one is not fixed, so either
    // secret is accepted.
    const auto any = store.find(service, std::nullopt);
    ASSERT_TRUE(any);
    EXPECT_TRUE(*any == QByteArray("alice-pw") || *any == binary);

    // The two items must have distinct references, each leading back to its own secret, in
    // whatever order they are listed.
    const auto references = store.references(service);
    ASSERT_TRUE(references);
    ASSERT_EQ(references->size(), 2);
    EXPECT_NE(references->at(0), references->at(1));
    QList<QByteArray> secrets;
    for (const QByteArray& reference : *references) {
        const auto secret = store.findByReference(reference);
        ASSERT_TRUE(secret);
        secrets.append(*secret);
    }
    EXPECT_TRUE(secrets.contains(QByteArray("alice-pw")));
    EXPECT_TRUE(secrets.contains(binary));
    const auto otherReferences = store.references(other);
    ASSERT_TRUE(otherReferences);
    ASSERT_EQ(otherReferences->size(), 1);
    // A reference from one service never appears among another service's references.
    EXPECT_FALSE(references->contains(otherReferences->front()));

    // A malformed or empty reference simply finds nothing.
    EXPECT_FALSE(store.findByReference(QByteArray("not a reference")));
    EXPECT_FALSE(store.findByReference(QByteArray()));

    // Removing by reference takes only that item, once.
    const QByteArray first = references->front();
    EXPECT_TRUE(store.removeByReference(first));
    EXPECT_FALSE(store.removeByReference(first));
    EXPECT_FALSE(store.findByReference(first));
    EXPECT_EQ(store.references(service)->size(), 1);

    // Removing by account takes only that account's item; the service's other remaining item
    // stays.
    ASSERT_TRUE(store.add(service, QStringLiteral("carol"), QByteArray("carol-pw")));
    EXPECT_TRUE(store.removeAll(service, QStringLiteral("carol")));
    EXPECT_FALSE(store.find(service, QStringLiteral("carol")));
    EXPECT_EQ(store.references(service)->size(), 1);
    EXPECT_TRUE(store.removeAll(service, std::nullopt));
    EXPECT_EQ(store.references(service), QList<QByteArray>{});
    EXPECT_TRUE(store.removeAll(service, std::nullopt)); // nothing left: still success
    // Clearing one service leaves another service's item under the same account untouched.
    EXPECT_EQ(store.find(other, QStringLiteral("alice")), QByteArray("other-pw"));
    EXPECT_TRUE(store.removeAll(other, std::nullopt));
}

} // namespace secrettest
