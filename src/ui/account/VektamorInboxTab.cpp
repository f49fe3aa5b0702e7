/*
 * Shows the account's notices as rows and marks a notice read once its row comes on screen.
 * `refresh` rebuilds the rows from the store's inbox and lists the unread ones. Scrolling,
 * resizing, showing the tab and each rebuild all go through `scheduleMarking`. That runs
 * `markVisible` once on the next event-loop turn. `ReadMarker` then sends only ids not already
 * asked for, and frees them again when a request ends with the notice still unread.
 */
#include "ui/account/VektamorInboxTab.h"

#include "app/TaskHandle.h"
#include "app/VektamorStore.h"
#include "config/Formatters.h"
#include "config/Theme.h"
#include "config/Translate.h"
#include "ui/account/VektamorSettingsSheetWidgets.h"
#include "ui/common/Controls.h"
#include "ui/common/QVCard.h"

#include <QAbstractScrollArea>
#include <QEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QScrollBar>
#include <QShowEvent>
#include <QTimer>
#include <QVBoxLayout>

namespace inboxtab {

// No text gives no link.
std::optional<QUrl> linkUrl(const std::optional<QString>& text) {
    if (!text)
        return std::nullopt;
    // StrictMode makes malformed text invalid instead of being patched up. The https scheme and a
    // non-empty host are both required, so a relative or non-web link is dropped.
    const QUrl url(*text, QUrl::StrictMode);
    if (!url.isValid() || url.scheme() != QStringLiteral("https") || url.host().isEmpty())
        return std::nullopt;
    return url;
}

Row row(const VektamorInboxItem& item) {
    Row out;
    out.id = item.id;
    // A notice with no `read` value counts as unread.
    out.unread = !item.read.value_or(false);
    out.subject = item.subject.value_or(QString());
    // An empty body is treated the same as a missing one, so no empty label is made for it.
    if (item.body && !item.body->isEmpty())
        out.body = item.body;
    out.date = panelDateText(item.createdAt);
    out.link = linkUrl(item.linkUrl);
    // A missing or empty label falls back to the translated "Open".
    out.linkLabel =
        item.linkLabel && !item.linkLabel->isEmpty() ? *item.linkLabel : translate(QStringLiteral("Open"));
    return out;
}

Header header(const QList<VektamorInboxItem>& inbox, qint64 unread) {
    // The first field is true whenever the count is above zero, even if the list is empty. The
    // second is true only for an empty list, whatever the count says.
    return {unread > 0, inbox.isEmpty()};
}

QStringList ReadMarker::take(const QStringList& visibleUnreadIds) {
    QStringList batch;
    for (const QString& id : visibleUnreadIds) {
        // Skips ids already sent and ids repeated in this call. For example, taking ["a","b","a"]
        // while "b" is under way returns ["a"].
        if (m_underWay.contains(id) || batch.contains(id))
            continue;
        batch.append(id);
        m_underWay.insert(id);
    }
    return batch;
}

void ReadMarker::finished(const QStringList& ids, const QList<VektamorInboxItem>& inboxNow) {
    for (const QString& id : ids) {
        const auto item = std::find_if(inboxNow.begin(), inboxNow.end(),
                                       [&](const VektamorInboxItem& i) { return i.id == id; });
        // Ids whose notice is gone or still unread are freed so a later `take` sends them again.
        // Ids now read stay under way and are never sent again.
        if (item == inboxNow.end() || !item->read.value_or(false))
            m_underWay.remove(id);
    }
}

} // namespace inboxtab

namespace {

class UnreadDot : public QWidget {
public:
    // A fixed 7×7 circle filled with the theme's blue marks an unread row.
    explicit UnreadDot(QWidget* parent = nullptr) : QWidget(parent) { setFixedSize(7, 7); }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing, true);
        painter.setPen(Qt::NoPen);
        painter.setBrush(Theme::blue());
        painter.drawEllipse(rect());
    }
};

} // namespace

VektamorInboxTab::VektamorInboxTab(VektamorStore& store, QWidget* parent) : QWidget(parent), m_store(store) {
    setObjectName(QStringLiteral("inboxTab"));
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    QVBoxLayout* stack = nullptr;
    outer->addWidget(accountui::card(10, &stack));

    const accountui::Heading heading = accountui::addHeading(stack);
    m_title = heading.title;
    m_subtitle = heading.subtitle;
    m_markAll = heading.action;
    m_markAll->setObjectName(QStringLiteral("markAllRead"));

    m_caughtUp = accountui::label(QString(), 13, QFont::Normal, Theme::textDim());
    m_caughtUp->setObjectName(QStringLiteral("caughtUp"));
    stack->addWidget(m_caughtUp);

    m_entries = accountui::addRowStack(stack, 10);

    // Asks the store to mark every notice read; no ids are needed.
    connect(m_markAll, &QAbstractButton::clicked, this, [this] { m_store.requestInbox(true, {}); });
    connect(&m_store, &VektamorStore::changed, this, &VektamorInboxTab::refresh);
    connect(&m_store, &VektamorStore::languageChanged, this, &VektamorInboxTab::retranslate,
            Qt::QueuedConnection); // after the store has saved the choice
    retranslate();
}

void VektamorInboxTab::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Window-system shows, such as restoring a minimised window, do not refetch or rewire
    // anything.
    if (event->spontaneous())
        return;
    m_store.requestInbox(false, {});
    // Rows come on screen as the sheet's content scrolls.
    QWidget* viewport = nullptr;
    // The nearest scrolling ancestor is the sheet's content area. Its scroll bar moves the rows on
    // screen, and UniqueConnection stops repeated shows from adding duplicate connections.
    for (QWidget* up = parentWidget(); up; up = up->parentWidget()) {
        if (auto* area = qobject_cast<QAbstractScrollArea*>(up)) {
            viewport = area->viewport();
            connect(area->verticalScrollBar(), &QScrollBar::valueChanged, this,
                    &VektamorInboxTab::scheduleMarking, Qt::UniqueConnection);
            break;
        }
    }
    // Each new viewport is filtered once. Its resizes change what is on screen without resizing
    // this tab.
    if (viewport && viewport != m_watchedViewport) {
        viewport->installEventFilter(this);
        m_watchedViewport = viewport;
    }
    scheduleMarking();
}

void VektamorInboxTab::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    scheduleMarking();
}

bool VektamorInboxTab::eventFilter(QObject* watched, QEvent* event) {
    // Only resizes of the viewport currently watched trigger a look; other watched events pass
    // through.
    if (watched == m_watchedViewport && event->type() == QEvent::Resize)
        scheduleMarking();
    return QWidget::eventFilter(watched, event);
}

void VektamorInboxTab::scheduleMarking() {
    // A look is already queued, so further calls in the same turn add nothing.
    if (m_markingScheduled)
        return;
    m_markingScheduled = true;
    QTimer::singleShot(0, this, [this] {
        m_markingScheduled = false;
        markVisible();
    });
}

QStringList VektamorInboxTab::visibleUnreadIds() const {
    QStringList ids;
    // A hidden tab reports nothing, so no notice is marked while it is off screen.
    if (!isVisible())
        return ids;
    // With no scroll area found, the whole window is the visible area.
    QWidget* area = m_watchedViewport ? m_watchedViewport.data() : window();
    const QRect bounds = area->rect();
    for (const auto& [id, entry] : m_unreadEntries) {
        // A null pointer means the row was deleted by a rebuild.
        if (!entry || !entry->isVisible())
            continue;
        const QRect onScreen(entry->mapTo(area, QPoint(0, 0)), entry->size());
        // Any overlap counts: a row with one pixel inside the area is on screen.
        if (bounds.intersects(onScreen))
            ids.append(id);
    }
    return ids;
}

void VektamorInboxTab::markVisible() {
    const QStringList batch = m_marker.take(visibleUnreadIds());
    if (batch.isEmpty())
        return;
    // The request may finish after a tab switch has deleted this tab, or after the store is gone.
    // The guarded pointers let the callback skip in that case.
    QPointer<VektamorInboxTab> self(this);
    QPointer<VektamorStore> store(&m_store);
    m_store.requestInbox(false, batch)->onFinished([self, store, batch] {
        if (self && store)
            self->m_marker.finished(batch, store->inbox());
    });
}

void VektamorInboxTab::retranslate() {
    m_title->setText(translate(QStringLiteral("Notifications")));
    m_subtitle->setText(translate(QStringLiteral("Account notices from Vektamor")));
    m_markAll->setText(translate(QStringLiteral("Mark all read")));
    m_caughtUp->setText(translate(QStringLiteral("You're all caught up.")));
    // Clearing the remembered rows makes the next `refresh` rebuild even if the rows compare
    // equal, so every row's text is made again in the new language.
    m_shownRows.reset();
    refresh();
}

void VektamorInboxTab::refresh() {
    const inboxtab::Header head = inboxtab::header(m_store.inbox(), m_store.unread());
    // The header is updated before the comparison, so a count change with the same rows still
    // shows or hides "Mark all read".
    m_markAll->setVisible(head.markAllVisible);
    m_caughtUp->setVisible(head.caughtUpVisible);

    std::vector<inboxtab::Row> rows;
    for (const VektamorInboxItem& item : m_store.inbox())
        rows.push_back(inboxtab::row(item));
    // Until the first build the remembered rows are empty and never equal, so the first call
    // always builds.
    if (rows == m_shownRows)
        return;
    accountui::clearLayout(m_entries);
    m_unreadEntries.clear();
    for (const inboxtab::Row& row : rows) {
        auto* entry = new QWidget;
        entry->setObjectName(QStringLiteral("inboxEntry"));
        auto* layout = new QVBoxLayout(entry);
        layout->setContentsMargins(0, 6, 0, 6);
        layout->setSpacing(4);

        auto* top = new QHBoxLayout;
        if (row.unread) {
            auto* dot = new UnreadDot;
            dot->setObjectName(QStringLiteral("unreadDot"));
            top->addWidget(dot);
        }
        QLabel* subject = accountui::label(row.subject, 14, QFont::DemiBold, Theme::text());
        subject->setObjectName(QStringLiteral("inboxSubject"));
        top->addWidget(subject, 1);
        layout->addLayout(top);

        if (row.body) {
            QColor bodyColour = Theme::text();
            bodyColour.setAlphaF(0.85);
            QLabel* body = accountui::label(*row.body, 13, QFont::Normal, bodyColour);
            body->setObjectName(QStringLiteral("inboxBody"));
            layout->addWidget(body);
        }

        auto* bottom = new QHBoxLayout;
        if (row.date) {
            QLabel* date = accountui::label(*row.date, 11, QFont::Normal, Theme::textDim());
            date->setObjectName(QStringLiteral("inboxDate"));
            bottom->addWidget(date);
        }
        bottom->addStretch(1);
        if (row.link) {
            auto* link = new VkLinkButton(row.linkLabel, *row.link, 12);
            link->setObjectName(QStringLiteral("inboxLink"));
            bottom->addWidget(link);
        }
        layout->addLayout(bottom);
        m_entries->addWidget(entry);

        // A one-pixel line in the theme's stroke colour follows every entry, the last one
        // included.
        auto* divider = new QFrame;
        divider->setFixedHeight(1);
        divider->setAutoFillBackground(true);
        QPalette palette = divider->palette();
        palette.setColor(QPalette::Window, Theme::stroke());
        divider->setPalette(palette);
        m_entries->addWidget(divider);

        if (row.unread)
            m_unreadEntries.emplace_back(row.id, entry);
    }
    m_shownRows = std::move(rows);
    // New rows may already be on screen, so a look is queued after each rebuild.
    scheduleMarking();
}
