#pragma once

#include "panel/PanelRecords.h"

#include <QList>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QWidget>
#include <optional>
#include <vector>

class QAbstractButton;
class QLabel;
class QPushButton;
class QVBoxLayout;
class VektamorStore;

namespace inboxtab {

struct Row {
    QString id;
    bool unread = false; // unless `read` is true
    QString subject;
    std::optional<QString> body;
    std::optional<QString> date;
    std::optional<QUrl> link; // https only
    QString linkLabel;
    bool operator==(const Row&) const = default;
};

Row row(const VektamorInboxItem& item);
// An https URL, else nothing.
std::optional<QUrl> linkUrl(const std::optional<QString>& text);

struct Header {
    bool markAllVisible = false;  // the count alone decides
    bool caughtUpVisible = false; // the list alone decides
    bool operator==(const Header&) const = default;
};
Header header(const QList<VektamorInboxItem>& inbox, qint64 unread);

// The notices being marked read. Rows that come on screen are batched into one request for the
// unread ones not already under way; when a request ends, its notices that still read as unread
// (the request failed or its reply was dropped) are forgotten, so they are asked for again the
// next time they come on screen.
class ReadMarker {
public:
    // The ids to send now: unread, on screen, not under way. They are under way from now on.
    QStringList take(const QStringList& visibleUnreadIds);
    void finished(const QStringList& ids, const QList<VektamorInboxItem>& inboxNow);
    bool underWay(const QString& id) const { return m_underWay.contains(id); }

private:
    QSet<QString> m_underWay;
};

} // namespace inboxtab

// The "Inbox" tab: the account's notices; a notice coming on screen is marked read.
class VektamorInboxTab : public QWidget {
    Q_OBJECT
public:
    explicit VektamorInboxTab(VektamorStore& store, QWidget* parent = nullptr);

    const inboxtab::ReadMarker& readMarker() const { return m_marker; }
    // Looks for unread notices on screen on the next turn of the event loop; several calls in one
    // turn make one look.
    void scheduleMarking();

protected:
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void refresh();
    void retranslate();
    void markVisible();
    QStringList visibleUnreadIds() const;

    VektamorStore& m_store;
    inboxtab::ReadMarker m_marker;
    bool m_markingScheduled = false;
    QPointer<QWidget> m_watchedViewport;
    std::optional<std::vector<inboxtab::Row>> m_shownRows;
    QLabel* m_title = nullptr;
    QLabel* m_subtitle = nullptr;
    QAbstractButton* m_markAll = nullptr;
    QLabel* m_caughtUp = nullptr;
    QVBoxLayout* m_entries = nullptr;
    std::vector<std::pair<QString, QPointer<QWidget>>> m_unreadEntries;
};
