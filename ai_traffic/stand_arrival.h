#pragma once
// A live aircraft that stops on the ground takes a stand: the choice of the stand, the drive onto
// it and the arrival there. Engine thread only.
#include "ai_traffic/traffic_ac.h"

namespace qdr {

// A stand near the end of the data for an aircraft that stopped (within 55 m when `landed`, the
// data having run out, else 20 m); the aircraft drives onto it.
void try2Park(LiveAc& ac, bool landed);
// Replaces the stream after its front by the drive onto the stand and a short pause there.
void drive2Stand(LiveAc& ac, double standLat, double standLon);
// The stream ran out while the aircraft drives onto its stand: it parks when it stands within
// 2 m of it; it is removed when another aircraft holds the stand.
void arriveAtStand(LiveAc& ac);
// A cargo stand taken by an aircraft that is not a cargo flight loses its cargo attribute.
void clearCargoAttribute(LiveAc& ac);

}  // namespace qdr
