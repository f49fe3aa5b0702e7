#pragma once

#include "app/StoreTestSupport.h"

#include <QFont>
#include <memory>

// The store tests' fixture with a store made over it, for the cards' widget tests; the
// application font is fixed so that pictures compare.
class CardsStoreTest : public StoreFixture {
protected:
    void SetUp() override;
    void TearDown() override;

    std::unique_ptr<VektamorStore> m_store;
    QFont m_savedFont;
};
