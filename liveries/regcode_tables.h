#pragma once
// Registration codes in the livery tables: the registrations the aircraft.cfg files carry,
// then the AIG registration-code file, then the user's files, each later source overriding
// the earlier ones; special liveries are marked on the way. Clashes and what the files did are
// reported in output/errors/InlineRegcodes.txt and output/info/OfflineRegcodes.txt.
#include <string>
#include <vector>

#include "liveries/livery_data.h"
#include "liveries/regcode_files.h"

namespace qdr {

// The lines of OfflineRegcodes.txt of the last processing.
extern std::vector<std::string> regcodeMessages;

// Enters the registration of every livery that has one (`liveries` sorted by airline, type
// and title; the first livery keeps a registration that several give).
void gf_addInlineRegcodes(const LiveryList& liveries);
// Applies the AIG file (decrypted for the time of reading) and the user's files, and writes
// OfflineRegcodes.txt. Errors are logged, never thrown; the user's files are applied whatever
// became of the AIG file.
void gf_processOfflineRegcodes();
// Applies entries whose titles are installed; appends the summary line to regcodeMessages.
void gf_applyRegcodeEntries(const RegcodeEntries& entries);

}  // namespace qdr
