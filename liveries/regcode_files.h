#pragma once
// Registration-code files tie livery titles to the registrations of the aircraft they were
// painted for: the AIG file that comes with the program (encrypted XML) and the user's own
// text files. An entry without codes marks a title that must not be used at all.
#include <filesystem>
#include <string>
#include <vector>

namespace qdr {

struct RegcodeEntry {
    std::string title;
    std::vector<std::string> codes;  // sorted, each once; empty for a don't-use title
    bool special = false;            // the codes identify this livery's own aircraft only
    bool operator==(const RegcodeEntry&) const = default;
};
using RegcodeEntries = std::vector<RegcodeEntry>;

// Relative to the program's working folder.
std::filesystem::path gf_aigRegcodesEncPath();  // input/AIG-regcodes.enc
std::filesystem::path gf_aigRegcodesXmlPath();  // input/AIG-regcodes.xml, only while it is read
std::filesystem::path gf_myRegcodesFolder();    // input/my_regcodes

// Appends the entries of every .TXT file directly in `folder`, one per line:
//   title                     don't use this title
//   title;REG                 special livery of one aircraft
//   title;REG1,REG2[;#]       livery of these aircraft ("#": special)
// False when a code was not 3 to 12 bytes long (each is logged). Throws
// std::filesystem::filesystem_error when the folder cannot be listed.
bool gf_readRegcodeFiles(const std::filesystem::path& folder, RegcodeEntries& entries);

// Appends the entries of the decrypted AIG file. False after a load, meta-block or structure
// error or a title repeated by the element before it.
bool gf_readAigRegcodes(RegcodeEntries& entries);
bool gf_readAigRegcodesFrom(const std::filesystem::path& xmlPath, RegcodeEntries& entries);

// Fills dontUseTitles from the AIG file and the user's files before the walk of a scan. The
// decrypted AIG file is removed on every way out; the user's files are read whatever became
// of the AIG file. Errors are logged, never thrown.
void gf_readDontUseTitles();

}  // namespace qdr
