#pragma once

#include "ui/manager/ManagerServices.h"
#include "ui/manager/model/LogViewModel.h"

#include <QAbstractTableModel>
#include <QDialog>
#include <functional>
#include <memory>
#include <string>

class QProgressBar;
class QPushButton;
class QTableView;

// The log window's rows: time and message, appended as the view model fetches them.
class LogTableModel : public QAbstractTableModel {
    Q_OBJECT
public:
    explicit LogTableModel(LogViewModel* logs, QObject* parent = nullptr);
    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

private:
    LogViewModel* m_logs;
    int m_rows = 0;
};

// The ring log's lines with their times, oldest first, fetched every second. While the view is
// at the last row it follows new lines; scrolled up, it stays where it is.
class LogWindow : public QDialog {
    Q_OBJECT
public:
    explicit LogWindow(std::unique_ptr<LogViewHelper> helper, const ManagerServices& services,
                       QWidget* parent = nullptr);
    ~LogWindow() override;

    LogViewModel* viewModel() const { return m_logs; }
    QTableView* tableView() const { return m_table; }
    QPushButton* saveButton() const { return m_save; }
    QPushButton* closeButton() const { return m_close; }
    QProgressBar* progressIndicator() const { return m_progress; }
    bool isInScrolledToEndMode() const { return m_followsEnd; }

    void copySelection();
    void saveClicked();
    // What Save writes the log with; the process-wide log unless replaced.
    void setLogDumper(std::function<bool(const std::string& path)> dump) { m_dump = std::move(dump); }
    void setUpdateInterval(std::chrono::milliseconds interval) { m_interval = interval; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    LogViewModel* m_logs;
    ManagerServices m_services;
    LogTableModel* m_model;
    QTableView* m_table;
    QProgressBar* m_progress;
    QPushButton* m_close;
    QPushButton* m_save;
    bool m_followsEnd = true;
    std::chrono::milliseconds m_interval = std::chrono::seconds(1);
    std::function<bool(const std::string&)> m_dump;
};
