#pragma once
// Why a reader's loop ended. The program's own reasons (a stop it asked for, a reply it cannot
// read) are kept apart from the statuses a reply carries, so that no number the service sends
// can pass for one of them.
#include <cstdint>

namespace qdr {

enum class ReaderEndCause {
    none,           // not ended, or ended before any request (no session)
    stopRequested,  // the close-down or the other reader asked it to stop: a normal end
    serviceStatus,  // the service answered with a status that ends the loop
    notJson,        // a reply that is no JSON at all (a proxy's HTML page, text)
    notObject,      // a reply that is JSON, but no object (null, a list, a number)
    unusable,       // a JSON object with a member of another kind than the service sends
};

struct ReaderEnd {
    ReaderEndCause cause = ReaderEndCause::none;
    int32_t status = 0;  // the service's status; with serviceStatus only

    static ReaderEnd ofStatus(int32_t serviceStatus) { return {ReaderEndCause::serviceStatus, serviceStatus}; }
    static ReaderEnd of(ReaderEndCause why) { return {why, 0}; }
    bool isStatus(int32_t serviceStatus) const {
        return cause == ReaderEndCause::serviceStatus && status == serviceStatus;
    }
    bool operator==(const ReaderEnd&) const = default;
};

}  // namespace qdr
