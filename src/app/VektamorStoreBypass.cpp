// The store's bypass-list edits with their debounced re-apply, and the dashboard layout actions.
#include "app/BypassList.h"
#include "app/StoreDefaults.h"
#include "app/VektamorStore.h"

#include "config/Translate.h"
#include "platform/Clock.h"
#include "platform/UserDefaults.h"

using namespace std::chrono_literals;

using storedetail::defaults;

namespace {

constexpr auto kBypassDebounce = 400ms;

} // namespace

std::optional<QString> VektamorStore::addBypassEntry(const QString& text) {
    std::variant<QString, BypassEntryError> checked = checkBypassEntry(text, m_bypassHosts);
    if (const BypassEntryError* error = std::get_if<BypassEntryError>(&checked))
        return translate(bypassEntryErrorText(*error));
    QStringList hosts = m_bypassHosts;
    hosts.append(std::get<QString>(std::move(checked)));
    setBypassHosts(std::move(hosts)); // its hook saves the list
    scheduleBypassApply();
    return std::nullopt;
}

void VektamorStore::removeBypassEntry(const QString& entry) {
    setBypassHosts(removingBypassEntry(m_bypassHosts, entry));
    scheduleBypassApply();
}

void VektamorStore::scheduleBypassApply() {
    if (!m_isSignedIn)
        return;
    if (m_bypassTask)
        m_bypassTask->cancel();
    QPointer<VektamorStore> self(this);
    // A store task: ending the session (sign-out, a revoked session) cancels it, so a late
    // re-apply cannot install the removed tunnel again.
    m_bypassTask = startTask([self](std::stop_token stop) -> QCoro::Task<void> {
        if (!self)
            co_return;
        const quint64 generation = self->sessionGeneration();
        co_await sleepFor(kBypassDebounce, self->clock(), stop);
        if (!self || stop.stop_requested() || !self->isCurrentSession(generation))
            co_return;
        // A walk (running or about to start) installs the current list itself.
        if (self->walkPending())
            co_return;
        if (const std::optional<QString> text = self->m_installedConfigText) {
            const std::optional<VektamorAPIError> failure = co_await self->install(*text, true);
            if (self && failure && !stop.stop_requested() && self->isCurrentSession(generation))
                self->setErrorMessage(failure->errorDescription());
            co_return;
        }
        co_await self->syncAccountIn(true, stop);
    });
}

QStringList VektamorStore::blockOrder(const QString& screen, const QStringList& defaultIds) const {
    return mergeBlockOrder(m_layoutOrder.value(screen), defaultIds);
}

bool VektamorStore::isBlockHidden(const QString& id, const QString& screen) const {
    const auto found = m_layoutHidden.constFind(screen);
    return found != m_layoutHidden.cend() && found->contains(id);
}

void VektamorStore::moveBlock(QStringList order, const QString& screen) {
    VektamorLayoutMap map = m_layoutOrder;
    map.insert(screen, std::move(order));
    setLayoutOrder(std::move(map));
    defaults().setValue(QString::fromLatin1(kLayoutOrderKey), layoutMapToVariant(m_layoutOrder));
}

void VektamorStore::toggleBlockHidden(const QString& id, const QString& screen) {
    VektamorLayoutMap map = m_layoutHidden;
    map.insert(screen, toggledHidden(map.value(screen), id));
    setLayoutHidden(std::move(map));
    defaults().setValue(QString::fromLatin1(kLayoutHiddenKey), layoutMapToVariant(m_layoutHidden));
}

void VektamorStore::resetLayout(const QString& screen) {
    VektamorLayoutMap order = m_layoutOrder;
    order.remove(screen);
    setLayoutOrder(std::move(order));
    VektamorLayoutMap hidden = m_layoutHidden;
    hidden.remove(screen);
    setLayoutHidden(std::move(hidden));
    defaults().setValue(QString::fromLatin1(kLayoutOrderKey), layoutMapToVariant(m_layoutOrder));
    defaults().setValue(QString::fromLatin1(kLayoutHiddenKey), layoutMapToVariant(m_layoutHidden));
}
