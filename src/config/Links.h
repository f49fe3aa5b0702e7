#pragma once

#include <QUrl>

// Links to the maker's web pages, each made once on first use.
namespace Theme {

// The site root; set at build time with -DVK_SITE_ROOT="https://...".
const QUrl& siteURL();
const QUrl& privacyURL(); // site root + "/privacy"
const QUrl& termsURL();   // site root + "/terms"

} // namespace Theme
