#pragma once

#include "ui/account/SignInViewModel.h"

#include <QAbstractButton>
#include <QWidget>

class CoalescedRefresh;
class PlainLabel;
class QLineEdit;
class VektamorFooter;
class VektamorHeader;
class VektamorMaintenanceBanner;
class VektamorStore;
class VkLinkButton;
class VkSpinner;
class VkSwitch;

// The full-width blue button of the sign-in form, with a spinner while the store is busy.
class SignInButton : public QAbstractButton {
    Q_OBJECT
public:
    explicit SignInButton(QWidget* parent = nullptr);
    void setBusy(bool busy, const QString& text);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    VkSpinner* m_spinner;
    PlainLabel* m_label;
};

// The screen shown while there is no session: header, maintenance banner, the form and the
// consent card, and the footer. It is made anew each time it shows, so the user name is read
// again from the remembered one and the password starts empty.
class VektamorSignInView : public QWidget {
    Q_OBJECT
public:
    explicit VektamorSignInView(VektamorStore& store, QWidget* parent = nullptr);
    void refresh();

private:
    void submit();

    VektamorStore& m_store;
    VektamorHeader* m_header;
    VektamorMaintenanceBanner* m_banner;
    PlainLabel* m_title;
    PlainLabel* m_panelVersion;
    QLineEdit* m_username;
    QLineEdit* m_password;
    VkSwitch* m_rememberMe;
    SignInButton* m_signIn;
    PlainLabel* m_consentTitle;
    PlainLabel* m_consentText;
    PlainLabel* m_allowText;
    VkLinkButton* m_privacy;
    VkLinkButton* m_terms;
    VektamorFooter* m_footer;
    CoalescedRefresh* m_refresh;
};
