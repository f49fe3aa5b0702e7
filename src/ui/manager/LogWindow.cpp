/*
 * Shows log entries from a LogViewModel in a two-column table. LogTableModel mirrors the view
 * model's entry count and turns each entriesAppended signal into announced row insertions. The
 * window starts the model's updates when shown and stops them when hidden or destroyed. It keeps
 * the view at the bottom while the user stays there, copies whole selected rows, and saves through
 * the file dialog service. Save stays disabled, with a busy bar showing, until the first fetch
 * finishes.
 */
#include "ui/manager/LogWindow.h"

#include "platform/Strings.h"

#include <QApplication>
#include <QClipboard>
#include <QDateTime>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollBar>
#include <QTableView>
#include <QVBoxLayout>

using platform::localizedString;

LogTableModel::LogTableModel(LogViewModel* logs, QObject* parent)
    : QAbstractTableModel(parent), m_logs(logs) {
    // The count is cached, not read live, so views learn of new rows only between beginInsertRows
    // and endInsertRows.
    m_rows = static_cast<int>(logs->logEntries().size());
    connect(logs, &LogViewModel::entriesAppended, this, [this](int first, int count) {
        if (count <= 0)
            return;
        // Example: with 10 rows and 3 appended from row 10, rows 10 to 12 are announced, and the
        // cached count becomes 13 inside the begin/end pair.
        beginInsertRows({}, first, first + count - 1);
        m_rows = static_cast<int>(m_logs->logEntries().size());
        endInsertRows();
    });
}

int LogTableModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : m_rows;
}

int LogTableModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : 2;
}

QVariant LogTableModel::data(const QModelIndex& index, int role) const {
    // Entries the view model holds beyond the cached count are not yet announced and return
    // nothing.
    if (role != Qt::DisplayRole || !index.isValid() || index.row() >= m_rows)
        return {};
    const auto& entry = m_logs->logEntries().at(index.row());
    // Column 0 is the timestamp and column 1 the message, matching the two columns of columnCount.
    return index.column() == 0 ? entry.timestamp : entry.message;
}

QVariant LogTableModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (role != Qt::DisplayRole || orientation != Qt::Horizontal)
        return {};
    return localizedString(section == 0 ? QStringLiteral("macLogColumnTitleTime")
                                        : QStringLiteral("macLogColumnTitleLogMessage"));
}

LogWindow::LogWindow(std::unique_ptr<LogViewHelper> helper, const ManagerServices& services, QWidget* parent)
    : QDialog(parent), m_logs(new LogViewModel(std::move(helper), this)), m_services(services) {
    m_model = new LogTableModel(m_logs, this);
    m_table = new QTableView(this);
    m_table->setModel(m_model);
    m_table->setAlternatingRowColors(true);
    m_table->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_table->setSelectionMode(QAbstractItemView::ExtendedSelection);
    m_table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_table->setWordWrap(false);
    m_table->verticalHeader()->hide();
    // Fixed row heights keep appending cheap on a long log.
    m_table->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    // Row height is the font height plus 2, but at least 16: a font 13 high gives 16, a font 18
    // high gives 20.
    m_table->verticalHeader()->setDefaultSectionSize(qMax(16, m_table->fontMetrics().height() + 2));
    m_table->horizontalHeader()->setSectionResizeMode(0, QHeaderView::Fixed);
    m_table->horizontalHeader()->resizeSection(0, 160);
    m_table->horizontalHeader()->setStretchLastSection(true);
    m_table->horizontalHeader()->setSectionsMovable(false);
    m_table->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    m_progress = new QProgressBar(this);
    // A range of 0 to 0 makes the bar an indeterminate busy indicator.
    m_progress->setRange(0, 0);
    m_progress->setMaximumWidth(80);
    m_close =
        new QPushButton(escapedMnemonicText(localizedString(QStringLiteral("macLogButtonTitleClose"))), this);
    m_save =
        new QPushButton(escapedMnemonicText(localizedString(QStringLiteral("macLogButtonTitleSave"))), this);
    m_save->setEnabled(false);
    // Neither button becomes the default when focused, so Return does not press Close or Save.
    m_close->setAutoDefault(false);
    m_save->setAutoDefault(false);
    connect(m_close, &QPushButton::clicked, this, &QDialog::reject);
    connect(m_save, &QPushButton::clicked, this, &LogWindow::saveClicked);
    connect(m_logs, &LogViewModel::firstFetchFinished, this, [this] {
        m_progress->hide();
        m_save->setEnabled(true);
    });

    // The table would copy only its current cell; Copy takes every selected row.
    m_table->installEventFilter(this);

    QScrollBar* bar = m_table->verticalScrollBar();
    connect(bar, &QScrollBar::valueChanged, this,
            [this, bar](int value) { m_followsEnd = value >= bar->maximum(); });
    connect(bar, &QScrollBar::rangeChanged, this, [this, bar](int, int maximum) {
        // When appended rows grow the range, a view that was at the end moves to the new end, so
        // new entries stay in sight.
        if (m_followsEnd)
            bar->setValue(maximum);
    });

    auto* buttons = new QHBoxLayout;
    buttons->addWidget(m_progress);
    buttons->addStretch(1);
    buttons->addWidget(m_save);
    buttons->addWidget(m_close);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_table, 1);
    layout->addLayout(buttons);
    setWindowTitle(localizedString(QStringLiteral("macLogWindowTitle")));
    setWindowModality(Qt::WindowModal);
    resize(640, 480);
}

LogWindow::~LogWindow() {
    // Stops the updates before m_logs, a child of this window, is deleted with it.
    m_logs->stopUpdating();
}

void LogWindow::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // Updating runs only while the window is shown, at m_interval.
    m_logs->startUpdating(m_interval);
}

void LogWindow::hideEvent(QHideEvent* event) {
    QDialog::hideEvent(event);
    m_logs->stopUpdating();
}

bool LogWindow::eventFilter(QObject* watched, QEvent* event) {
    // ShortcutOverride is accepted so Copy arrives as a key press instead of firing a shortcut.
    // Only the key press copies, and both events are consumed, so the table's own single-cell copy
    // never runs.
    if (watched == m_table &&
        (event->type() == QEvent::KeyPress || event->type() == QEvent::ShortcutOverride) &&
        static_cast<QKeyEvent*>(event)->matches(QKeySequence::Copy)) {
        if (event->type() == QEvent::KeyPress)
            copySelection();
        event->accept();
        return true;
    }
    return QDialog::eventFilter(watched, event);
}

void LogWindow::keyPressEvent(QKeyEvent* event) {
    // Copy pressed while another widget in the dialog has focus also copies the selected rows.
    if (event->matches(QKeySequence::Copy)) {
        copySelection();
        return;
    }
    QDialog::keyPressEvent(event);
}

void LogWindow::copySelection() {
    // Rows are handed to copyText in the order the selection model returns them.
    QList<int> rows;
    for (const QModelIndex& index : m_table->selectionModel()->selectedRows())
        rows.append(index.row());
    QApplication::clipboard()->setText(m_logs->copyText(rows));
}

void LogWindow::saveClicked() {
    // Without a file dialog service, Save does nothing.
    if (!m_services.fileDialogs)
        return;
    FileDialogs::SaveOptions options;
    options.prompt = localizedString(QStringLiteral("macSheetButtonExportLog"));
    options.nameFieldLabel = localizedString(QStringLiteral("macNameFieldExportLog"));
    // The suggested name is built from the current time in UTC.
    options.suggestedName = LogViewModel::proposedSaveFileName(QDateTime::currentDateTimeUtc());
    options.allowedSuffixes = {QStringLiteral("txt")};
    m_services.fileDialogs->saveFile(
        this, options, [self = QPointer<LogWindow>(this)](std::optional<QString> path) {
            // The window may be gone, or the dialog cancelled, by the time the callback runs;
            // either case ends here.
            if (!self || !path)
                return;
            LogViewModel::saveLog(
                *path,
                [self](bool saved) {
                    if (!self)
                        return;
                    if (saved) {
                        // A successful save closes the window. A failed one leaves it open and
                        // shows an alert on it when an alert service exists.
                        self->accept();
                        return;
                    }
                    const AlertText alert = LogViewModel::unableToWriteLogAlert();
                    if (self->m_services.alerts)
                        self->m_services.alerts->presentAlert(alert.title, alert.message, self);
                },
                self->m_dump);
        });
}
