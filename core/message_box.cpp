/*
 * Logs first, so an open log holds the warning before the box appears.
 */
#include "core/message_box.h"

#include "core/log.h"

namespace qdr {

void gf_messageBox(std::string_view text, MessageBoxIcon icon) {
    gf_logWarning(text);
    platform::MessageBoxW(programShortName, text, icon);
}

}  // namespace qdr
