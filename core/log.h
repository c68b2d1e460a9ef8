#pragma once
// The single log file Log.txt in the program folder: a plain, a warning ("==> ") and a
// continuation writer, all silent until gf_initLog has opened the file.
#include <filesystem>
#include <string_view>

namespace qdr {

// Keeps three older generations (Log0/00/000.txt), opens Log.txt and writes the header line.
// Throws std::runtime_error when the file cannot be opened.
void gf_initLog();
// The same in another folder (tests, or a program folder other than the working folder).
void gf_initLogIn(const std::filesystem::path& folder);
// Closes the log; writers are silent again afterwards.
void gf_closeLog();
bool gf_isLogOpen();
// Pushes buffered lines to the file.
void gf_flushLog();

void gf_log(std::string_view text);
void gf_logWarning(std::string_view text);
void gf_logContinuation(std::string_view text);

}  // namespace qdr
