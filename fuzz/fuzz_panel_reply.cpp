// Panel replies: any body must end as a record or as one of the errors a body can give, for each
// of the seven reply records, and agree with the plain record decoder; the release-notes feed must
// decode or give nothing.
#include "panel/PanelRecords.h"
#include "panel/VektamorAPI.h"

#include <cstdio>
#include <cstdlib>

namespace {

[[noreturn]] void fail(const char* what, const char* record) {
    std::fprintf(stderr, "%s (%s)\n", what, record);
    std::abort();
}

template <typename Record> void check(const QByteArray& body, const char* name) {
    const PanelResult<Record> result = VektamorAPI::interpretReply<Record>(body);
    const bool decodes = decodeRecord<Record>(body).has_value();
    if (result.ok()) {
        if (!decodes)
            fail("a reply was taken that the record decoder refuses", name);
        return;
    }
    const VektamorAPIError& error = result.error();
    switch (error.kind()) {
    case VektamorAPIError::Kind::network:
        fail("a body gave a network error", name);
    case VektamorAPIError::Kind::server:
        if (error.text().isEmpty())
            fail("a server error without its text", name);
        break;
    case VektamorAPIError::Kind::badResponse:
        if (decodes)
            fail("a decodable reply without error keys was refused", name);
        break;
    case VektamorAPIError::Kind::sessionRevoked:
        break;
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QByteArray body(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    check<VektamorConfigResponse>(body, "config");
    check<VektamorNodesResponse>(body, "nodes");
    check<VektamorInboxResponse>(body, "inbox");
    check<VektamorConnectionModeResponse>(body, "connection mode");
    check<VektamorSessionsResponse>(body, "sessions");
    check<VektamorOK>(body, "ok");
    check<VektamorOrderlessAccess>(body, "orderless access");
    if (const auto feed = decodeRecord<VektamorReleaseFeed>(body); feed && feed->macos) {
        for (const VektamorReleaseEntry& entry : *feed->macos)
            (void)entry.version.size();
    }
    return 0;
}
