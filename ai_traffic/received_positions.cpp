#include "ai_traffic/received_positions.h"

namespace qdr {

void decodeExisting(LiveAc& ac, const StreamEntry& entry) { ac.posStream.push_back(entry); }

}  // namespace qdr
