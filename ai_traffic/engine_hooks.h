#pragma once
// Connects the engine to the subsystems below it: the Traffic Reader hands its batches to the
// engine's intake and measures heights against the airfields of the airports database, and the
// simulator link reports the user aircraft's stand.
namespace qdr {

void gf_installEngineHooks();
void gf_removeEngineHooks();

}  // namespace qdr
