/*
 * Builds the user-facing text of a panel call's error from its kind, translating fixed sentences.
 */
#include "panel/VektamorAPIError.h"

#include "config/Translate.h"

QString VektamorAPIError::errorDescription() const {
    switch (m_kind) {
    case Kind::sessionRevoked:
    case Kind::server:
        return m_text;
    case Kind::network:
        // Network failures put the translated sentence first, then one space and the transport
        // detail.
        return translate(QStringLiteral("Could not reach Vektamor servers.")) + u' ' + m_text;
    case Kind::badResponse:
        return translate(QStringLiteral("Vektamor returned an unexpected response."));
    }
    return m_text;
}
