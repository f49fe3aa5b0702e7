#pragma once

#include <QWidget>

class CoalescedRefresh;
class PlainLabel;
class VektamorStore;

// The page's closing lines: the client's and the panel's versions and a link to the web site.
class VektamorFooter : public QWidget {
    Q_OBJECT
public:
    explicit VektamorFooter(VektamorStore& store, QWidget* parent = nullptr);
    void refresh();

private:
    VektamorStore& m_store;
    PlainLabel* m_version;
    CoalescedRefresh* m_refresh;
};

// The maintenance notice. The screen that holds it decides whether it shows.
class VektamorMaintenanceBanner : public QWidget {
    Q_OBJECT
public:
    explicit VektamorMaintenanceBanner(VektamorStore& store, QWidget* parent = nullptr);
    void refresh();

private:
    VektamorStore& m_store;
    PlainLabel* m_title;
    PlainLabel* m_message;
    PlainLabel* m_advice;
    PlainLabel* m_team;
    CoalescedRefresh* m_refresh;
};
