/*
 * Builds the diagnostics sheet. It owns a VektamorDiagnostics child, forwards the Run and Send
 * clicks to it, and redraws from its state through refresh whenever it or the store signals a
 * change. The checks start once, the first time the sheet is shown, and stop when it is hidden by
 * the application. Rows are plain widgets rebuilt from diagnostics::rows only when their content
 * differs from what is on screen. diagnosticsSheetFactory creates the view inside the router's
 * dialog and maps Close to rejecting that dialog.
 */
#include "ui/account/VektamorDiagnosticsView.h"

#include "app/VektamorStore.h"
#include "config/Theme.h"
#include "config/Translate.h"
#include "panel/VektamorAPI.h"
#include "ui/account/VektamorDiagnostics.h"
#include "ui/account/VektamorSettingsSheetWidgets.h"
#include "ui/common/Symbols.h"

#include <QDialog>
#include <QHBoxLayout>
#include <QHideEvent>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QShowEvent>
#include <QVBoxLayout>

namespace {

// The outcome symbol of a row: a clock while measuring, a check mark or a cross.
class CheckSymbol : public QWidget {
public:
    explicit CheckSymbol(std::optional<bool> ok, QWidget* parent = nullptr) : QWidget(parent), m_ok(ok) {
        // The size is fixed, so a clock, tick and cross take the same space and titles stay
        // aligned from row to row.
        setFixedSize(15, 15);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing, true);
        // A 1 px inset on each side: in a 15×15 widget the symbol is drawn in a 13×13 box, which
        // leaves room for antialiased edges.
        const QRectF box = QRectF(rect()).adjusted(1, 1, -1, -1);
        // An empty optional means the check is still measuring.
        if (!m_ok) {
            paintSymbol(painter, Symbol::badgeClock, box, Theme::textDim());
            return;
        }
        painter.setPen(Qt::NoPen);
        painter.setBrush(*m_ok ? Theme::green() : Theme::red());
        if (*m_ok) {
            painter.drawEllipse(box);
        } else {
            // An octagon.
            QPolygonF octagon;
            // Each corner is cut by a times the side. For a 13 px box, a is about 3.8, and the
            // eight points go clockwise from the top edge.
            const qreal a = box.width() * 0.2929 / 1.0;
            const qreal w = box.width();
            for (const QPointF& p : {QPointF(a, 0), QPointF(w - a, 0), QPointF(w, a), QPointF(w, w - a),
                                     QPointF(w - a, w), QPointF(a, w), QPointF(0, w - a), QPointF(0, a)})
                octagon << p + box.topLeft();
            painter.drawPolygon(octagon);
        }
        // The tick or cross is painted in the card fill colour over the filled shape, so it reads
        // as cut out of it.
        paintSymbol(painter, *m_ok ? Symbol::badgeTick : Symbol::badgeCross, box, Theme::cardFill());
    }

private:
    std::optional<bool> m_ok;
};

// Layout: symbol, title, a stretch, then the detail, which the stretch pushes to the right edge.
QWidget* checkRow(const diagnostics::Row& check) {
    auto* row = new QWidget;
    row->setObjectName(QStringLiteral("checkRow"));
    row->setAttribute(Qt::WA_StyledBackground, true);
    row->setStyleSheet(
        QStringLiteral("#checkRow { background: %1; border-radius: 10px; }").arg(Theme::cardFill().name()));
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(10, 10, 10, 10);
    layout->addWidget(new CheckSymbol(check.ok));
    QLabel* title = accountui::label(check.title, 13, QFont::Normal, Theme::text());
    title->setObjectName(QStringLiteral("checkTitle"));
    title->setWordWrap(false);
    layout->addWidget(title);
    layout->addStretch(1);
    QLabel* detail = accountui::label(check.detail, 13, QFont::Normal, Theme::textDim());
    detail->setObjectName(QStringLiteral("checkDetail"));
    detail->setWordWrap(false);
    layout->addWidget(detail);
    return row;
}

} // namespace

VektamorDiagnosticsView::VektamorDiagnosticsView(VektamorStore& store, platform::Probes& probes,
                                                 QString panelHost, QWidget* parent)
    : QWidget(parent), m_store(store),
      m_diagnostics(new VektamorDiagnostics(store, probes, std::move(panelHost), this)) {
    setObjectName(QStringLiteral("diagnosticsSheet"));
    setAutoFillBackground(true);
    QPalette background = palette();
    background.setColor(QPalette::Window, Theme::background());
    setPalette(background);

    auto* stack = new QVBoxLayout(this);
    stack->setContentsMargins(16, 16, 16, 16);
    stack->setSpacing(12);

    auto* header = new QHBoxLayout;
    m_title = accountui::label(QString(), 18, QFont::Bold, Theme::text());
    m_title->setWordWrap(false);
    m_close = accountui::textButton(QString(), 14, QFont::Normal, Theme::blue());
    m_close->setObjectName(QStringLiteral("close"));
    header->addWidget(m_title);
    header->addStretch(1);
    header->addWidget(m_close);
    stack->addLayout(header);

    m_summary = accountui::label(QString(), 15, QFont::DemiBold, Theme::green());
    m_summary->setObjectName(QStringLiteral("summary"));
    stack->addWidget(m_summary);

    auto* scroll = new QScrollArea;
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* rowsHolder = new QWidget;
    rowsHolder->setAutoFillBackground(false);
    m_rows = new QVBoxLayout(rowsHolder);
    m_rows->setContentsMargins(0, 0, 0, 0);
    m_rows->setSpacing(8);
    // The rows sit at the top through a stretch below them: a layout aligned in its widget would be
    // held to its size hint, and the rows' wrapped details cut.
    m_rows->addStretch(1);
    scroll->setWidget(rowsHolder);
    scroll->viewport()->setAutoFillBackground(false);
    stack->addWidget(scroll, 1);

    m_report = new QWidget;
    auto* report = new QVBoxLayout(m_report);
    report->setContentsMargins(0, 0, 0, 0);
    report->setSpacing(6);
    m_send = accountui::textButton(QString(), 14, QFont::DemiBold, Theme::blue());
    m_send->setObjectName(QStringLiteral("sendReport"));
    m_send->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    m_send->setMinimumHeight(40);
    m_sendResult = accountui::label(QString(), 12, QFont::Normal, Theme::green());
    m_sendResult->setObjectName(QStringLiteral("sendResult"));
    report->addWidget(m_send);
    report->addWidget(m_sendResult);
    stack->addWidget(m_report);

    m_run = new QPushButton;
    m_run->setObjectName(QStringLiteral("runDiagnostics"));
    m_run->setFont(accountui::font(15, QFont::DemiBold));
    m_run->setMinimumHeight(46);
    m_run->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    m_run->setCursor(Qt::PointingHandCursor);
    m_run->setStyleSheet(
        QStringLiteral("QPushButton { color: white; background: %1; border: none; border-radius: 12px; }"
                       "QPushButton:disabled { color: rgba(255,255,255,0.6); }")
            .arg(Theme::blue().name()));
    stack->addWidget(m_run);

    connect(m_close, &QAbstractButton::clicked, this, &VektamorDiagnosticsView::dismissRequested);
    connect(m_run, &QAbstractButton::clicked, m_diagnostics, &VektamorDiagnostics::run);
    connect(m_send, &QAbstractButton::clicked, m_diagnostics, &VektamorDiagnostics::sendReport);
    connect(m_diagnostics, &VektamorDiagnostics::changed, this, &VektamorDiagnosticsView::refresh);
    connect(&m_store, &VektamorStore::changed, this, &VektamorDiagnosticsView::refresh);
    connect(&m_store, &VektamorStore::languageChanged, this, &VektamorDiagnosticsView::retranslate,
            Qt::QueuedConnection); // after the store has saved the choice
    retranslate();
}

VektamorDiagnosticsView::~VektamorDiagnosticsView() = default;

void VektamorDiagnosticsView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Each presentation is a new view, which runs once when it first comes on screen.
    if (!m_started) {
        m_started = true;
        m_diagnostics->run();
    }
}

void VektamorDiagnosticsView::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    // The sheet went away: its checks stop using the network. A report already sent goes on.
    if (!event->spontaneous())
        m_diagnostics->stop();
}

void VektamorDiagnosticsView::retranslate() {
    m_title->setText(translate(QStringLiteral("Diagnostics")));
    // The sheet is a window of its own on this desktop: its title bar names it too.
    window()->setWindowTitle(m_title->text());
    m_close->setText(translate(QStringLiteral("Close")));
    refresh();
}

void VektamorDiagnosticsView::refresh() {
    const VektamorDiagnostics& d = *m_diagnostics;
    // Each part of the sheet is derived again from the diagnostics state on every call, so refresh
    // can run any number of times in any order.
    const diagnostics::Summary summary = diagnostics::summary(d.checks(), d.running());
    m_summary->setVisible(summary != diagnostics::Summary::none);
    m_summary->setText(diagnostics::summaryText(summary));
    // Amber for problems and green otherwise; when there is no summary the label is hidden anyway.
    accountui::setTextColor(m_summary,
                            summary == diagnostics::Summary::problemsFound ? Theme::amber() : Theme::green());

    // Rows hold no state of their own: they are made again when what they show changed, a check's
    // outcome or the language.
    std::vector<diagnostics::Row> rows = diagnostics::rows(d.checks());
    // Row::operator== compares outcome, title and detail, so an unchanged list leaves the widgets
    // alone, while a new outcome or a language change rebuilds them.
    if (rows != m_shownRows) {
        accountui::clearLayout(m_rows);
        for (const diagnostics::Row& row : rows)
            m_rows->addWidget(checkRow(row));
        m_rows->addStretch(1);
        m_shownRows = std::move(rows);
    }

    // Signing in or out reaches refresh through the store's change signal, so the report section
    // follows it.
    m_report->setVisible(diagnostics::reportSectionVisible(d.checks(), d.running(), m_store.isSignedIn()));
    m_send->setText(diagnostics::sendButtonTitle(d.sending()));
    m_send->setEnabled(diagnostics::sendEnabled(d.sending(), d.sendResult(), d.sendFailed()));
    m_sendResult->setVisible(d.sendResult().has_value());
    m_sendResult->setText(d.sendResult().value_or(QString()));
    accountui::setTextColor(m_sendResult, d.sendFailed() ? Theme::red() : Theme::green());

    m_run->setText(diagnostics::runButtonTitle(d.running(), d.checks().empty()));
    // The button is disabled while measuring; run also returns early if a run is under way.
    m_run->setEnabled(!d.running());
}

QString diagnosticsPanelHost() {
    return VektamorAPI::baseURL().host();
}

SheetRouter::Factory diagnosticsSheetFactory(platform::Probes& probes, QString panelHost) {
    // probes is captured by reference and panelHost by copy. The view is parented to the dialog,
    // so it goes away with the dialog.
    return [&probes, panelHost](VektamorStore& store, const SheetRoute&, QDialog& dialog) -> QWidget* {
        auto* view = new VektamorDiagnosticsView(store, probes, panelHost, &dialog);
        QObject::connect(view, &VektamorDiagnosticsView::dismissRequested, &dialog, &QDialog::reject);
        return view;
    };
}
