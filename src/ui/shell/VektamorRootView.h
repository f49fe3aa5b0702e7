#pragma once

#include <QMessageBox>
#include <QPointer>
#include <QWidget>

class CoalescedRefresh;
class QVBoxLayout;
class SheetRouter;
class VektamorDashboard;
class VektamorStore;

// What the main window hosts: the sign-in screen or, with a session, the signed-in page, over the
// dark background; the store's error in an alert; and the store's one sheet, each sheet value
// opening its view (settings and inbox, servers, diagnostics, layout).
class VektamorRootView : public QWidget {
    Q_OBJECT
public:
    explicit VektamorRootView(VektamorStore& store, QWidget* parent = nullptr);

    void refresh();
    QWidget* page() const { return m_page; }
    QMessageBox* errorAlert() const { return m_alert; }
    SheetRouter& sheets() const { return *m_sheets; }

private:
    void showPage(bool signedIn);
    void followError();

    VektamorStore& m_store;
    QVBoxLayout* m_layout;
    QPointer<QWidget> m_page;
    bool m_pageSignedIn = false;
    QPointer<QMessageBox> m_alert;
    SheetRouter* m_sheets;
    CoalescedRefresh* m_refresh;
};

// The signed-in page: the dashboard with every block, the account card among them, and the
// header, maintenance banner and footer around them.
class VektamorSignedInPage : public QWidget {
    Q_OBJECT
public:
    explicit VektamorSignedInPage(VektamorStore& store, QWidget* parent = nullptr);
    VektamorDashboard* dashboard() const { return m_dashboard; }

private:
    VektamorDashboard* m_dashboard;
};
