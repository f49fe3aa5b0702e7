/*
 * Sets the store tests' fixture up with the golden font and a settled store, then frees the store
 * before the fixture's own teardown and restores the saved font.
 */
#include "ui/home/cards/CardsStoreFixture.h"

#include "ui/home/GoldenImage.h"

#include <QApplication>

void CardsStoreTest::SetUp() {
    StoreFixture::SetUp();
    m_savedFont = QApplication::font();
    hometest::useGoldenFont();
    m_store = makeStore();
    settle();
}

void CardsStoreTest::TearDown() {
    m_store.reset();
    StoreFixture::TearDown();
    QApplication::setFont(m_savedFont);
}
