/*
 * StoreView runs apply with a fresh snapshot on each store change; after the store is destroyed,
 * the guarded pointer is null and refresh does nothing.
 */
#include "ui/home/HomeWidgets.h"

#include "app/VektamorStore.h"
#include "ui/home/HomePainting.h"

#include <QPainter>

StoreView::StoreView(VektamorStore* store, QWidget* parent) : QWidget(parent), m_store(store) {
    if (store)
        connect(store, &VektamorStore::changed, this, &StoreView::refresh);
}

VektamorStore* StoreView::store() const {
    return m_store.data();
}

void StoreView::refresh() {
    if (m_store)
        apply(storeSnapshot(*m_store));
}
