/*
 * Builds each site link once from a build-time root; the legal pages are made by appending a path
 * to that root.
 */
#include "config/Links.h"

#ifndef VK_SITE_ROOT
#define VK_SITE_ROOT "https://vektamor.com"
#endif

namespace {

QUrl fromRoot(const char* path) {
    QString root = QStringLiteral(VK_SITE_ROOT);
    // Trailing slashes are removed so that a root ending in "/" does not give "//privacy".
    while (root.endsWith(u'/'))
        root.chop(1);
    return QUrl(root + QLatin1String(path), QUrl::StrictMode);
}

} // namespace

namespace Theme {

const QUrl& siteURL() {
    static const QUrl url(QStringLiteral(VK_SITE_ROOT), QUrl::StrictMode);
    return url;
}

const QUrl& privacyURL() {
    static const QUrl url = fromRoot("/privacy");
    return url;
}

const QUrl& termsURL() {
    static const QUrl url = fromRoot("/terms");
    return url;
}

} // namespace Theme
