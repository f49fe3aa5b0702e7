#pragma once

#include <QNetworkRequest>

namespace platform {

// A request that stands alone: no redirect is followed, nothing comes from or goes to the cache
// or the cookie jar, and it travels over HTTP/1.1 (one request at a time on a connection). The
// callers say why they need each connection to themselves.
inline void isolateRequest(QNetworkRequest& request) {
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    request.setAttribute(QNetworkRequest::CacheSaveControlAttribute, false);
    request.setAttribute(QNetworkRequest::CookieLoadControlAttribute, QNetworkRequest::Manual);
    request.setAttribute(QNetworkRequest::CookieSaveControlAttribute, QNetworkRequest::Manual);
    request.setAttribute(QNetworkRequest::Http2AllowedAttribute, false);
}

} // namespace platform
