#pragma once

#include "app/TaskHandle.h"
#include "ui/home/cards/RouteViewModel.h"

#include <QPointer>
#include <QWidget>
#include <functional>

class PlainLabel;
class QDialog;
class QLineEdit;
class QScrollArea;
class VektamorStore;
class VkTextButton;

// The rows of the servers sheet painted in one widget, so that thousands of nodes cost only the
// rows in view.
class ServerListView : public QWidget {
    Q_OBJECT
public:
    static constexpr int kRowHeight = 46;
    static constexpr int kSpacing = 6;

    explicit ServerListView(QWidget* parent = nullptr);
    void setRows(std::vector<ServerRow> rows, bool enabled);
    const std::vector<ServerRow>& rows() const { return m_rows; }
    bool rowsEnabled() const { return m_enabled; }
    QRect rowRect(std::size_t index) const;
    QSize sizeHint() const override;

signals:
    void rowClicked(std::size_t index);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    void paintRow(QPainter& painter, const QRectF& box, const ServerRow& row) const;

    std::vector<ServerRow> m_rows;
    bool m_enabled = true;
};

// Every server fastest first, searchable by name, to choose Automatic or one server. The sheet
// router shows it in a dialog and closes that dialog when the sheet asks to be dismissed.
class ServersSheet : public QWidget {
    Q_OBJECT
public:
    // Records the choice (none: Automatic) and returns when the choice has been applied.
    using Chooser = std::function<TaskPointer(std::optional<QString> nodeId)>;

    // Without a chooser, the store's own server choice.
    explicit ServersSheet(VektamorStore& store, Chooser choose = {}, QWidget* parent = nullptr);

    void refresh();
    QString query() const;
    ServerListView* list() const { return m_list; }
    bool dismissed() const { return m_dismissed; }

signals:
    // At most once per sheet: "Done", or the end of a choice made in it.
    void dismissRequested();

private:
    void pick(std::optional<QString> nodeId);
    void dismiss();

    QPointer<VektamorStore> m_store;
    Chooser m_choose;
    PlainLabel* m_title;
    PlainLabel* m_subtitle;
    VkTextButton* m_done;
    QLineEdit* m_search;
    QScrollArea* m_scroll;
    ServerListView* m_list;
    PlainLabel* m_message;
    bool m_dismissed = false;
};

// The sheet as the content of the router's dialog: its dismissal closes that dialog alone.
ServersSheet* makeServersSheet(VektamorStore& store, QDialog& dialog, ServersSheet::Chooser choose = {});
