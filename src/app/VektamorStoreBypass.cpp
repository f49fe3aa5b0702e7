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
    // Not saved: the entry stays in the field with the reason beside it.
    if (!editBypassList(std::move(hosts)))
        return m_errorMessage;
    return std::nullopt;
}

void VektamorStore::removeBypassEntry(const QString& entry) {
    editBypassList(removingBypassEntry(m_bypassHosts, entry));
}

bool VektamorStore::editBypassList(QStringList hosts) {
    if (!changeBypassHosts(std::move(hosts)))
        return false;
    scheduleBypassApply();
    return true;
}

void VektamorStore::scheduleBypassApply() {
    if (!m_isSignedIn || m_signingOut)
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
        std::error_code notWritten;
        if (const std::optional<QString> text = self->installedProfile()) {
            // Written over the record's own profile: a record moved to another server meanwhile
            // gets the list from the reconcile that follows.
            InstallOutcome installed =
                co_await self->installReporting(*text, true, InstallText::recordProfile);
            if (self && installed.failure && !stop.stop_requested() && self->isCurrentSession(generation))
                self->setErrorMessage(installed.failure->errorDescription());
            notWritten = installed.recordNotWritten;
        } else {
            notWritten = co_await self->syncAccountIn(true, stop, true);
        }
        // The install has put the list back to what the tunnel's record holds: say why.
        if (self && notWritten && !stop.stop_requested() && self->isCurrentSession(generation))
            self->setErrorMessage(storedetail::saveFailureText(notWritten));
    });
    // Once it has ended, whatever the record still lacks is written.
    m_bypassTask->onFinished([self] {
        if (self)
            self->reconcileSoon();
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
