#pragma once
// Where the airport files lie: the folders below the working folder, the file names, the search
// for an airport's file (redirect files ICAO.txt, the add-on folders, the download site's
// archive) and the learned file that belongs to an airport file.
//
// Airport file paths are texts as the redirect files and the download site write them, with
// "\" or "/" between the folder names; gf_apfPath turns such a text into a path of this system.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace qdr {

// The airport folder's name, for paths that are built while globals are initialised: another
// file's global path may not be made yet (the order of initialisation across files is not fixed).
inline constexpr std::string_view airportsFolderName = "airports";
extern const std::filesystem::path airportsFolder;      // airports
extern const std::filesystem::path myThirdpartyFolder;  // airports/my_thirdparty
extern const std::filesystem::path mySimaddonFolder;    // airports/my_simaddon
extern const std::filesystem::path learnedFolder;       // airports/learned

// The path of an airport file text, split at every "\" and "/".
std::filesystem::path gf_apfPath(std::string_view text);
// A file of the airport folder (the text begins with "airports"), not one of the archive.
bool gf_isLocalApfPath(std::string_view text);

std::filesystem::path gf_apfXmlName(const std::string& icao);  // ICAO.xml, the code unchanged
std::filesystem::path gf_apfTxtName(const std::string& icao);  // ICAO.txt

// The first line of a redirect file when it names an ".xml" file (any case, trailing white
// space removed); empty when the file is missing, unreadable or names something else.
std::optional<std::string> gf_readApfRedirect(const std::filesystem::path& path);

// The airport file to read for the airport: a redirect or file of my_thirdparty, then of
// my_simaddon, then the archived stock file when the airports database lists stands for the
// code; empty when there is none. File-system errors other than "not found" are thrown.
std::string gf_findApf(const std::string& icao);
// Whether gf_findApf finds a file for the airport; a file-system error is logged and counts as
// no file.
bool gf_apfExists(const std::string& icao);

// The text without leading and trailing blanks (the blank character only).
std::string gf_trimBlanks(std::string_view text);
// A publisher text as one folder name that Windows accepts and that stays below its parent:
// separators, drive colons, the other characters Windows forbids and control characters
// become blanks, ".." is removed, blanks at the start and blanks and dots at the end are
// trimmed, and a reserved device name (CON, NUL, COM1, ...) gets a "_" after it; a name longer
// than 100 bytes keeps its first 100 (whole characters) followed by "~" and a hash of the whole
// name in eight hex digits. Empty when nothing usable is left.
std::string gf_publisherFolderName(std::string_view publisher);

// Where the learned file of an airport file lies for the simulator (1: MSFS 2020, 2: MSFS
// 2024); empty when it has none. Archived stock and simulator add-on files and the files of
// my_simaddon have theirs in learned/stock and learned/simaddon; the files of add-on
// publishers, whose stand lists differ between the simulators, in
// learned/thirdparty/<publisher> (2020) or learned/thirdparty2024/<publisher> (2024), the
// publisher taken from the archive path or, for the files of my_thirdparty, from the file.
std::filesystem::path gf_learnedApfPath(std::string_view apfPath, std::string_view publisher, int32_t simNumber);
// For a learned file of the 2024 simulator in learned/thirdparty2024, the file of the same
// publisher and airport in learned/thirdparty, which both simulators shared before each had its
// own; empty for any other path.
std::filesystem::path gf_sharedLearnedApfPath(const std::filesystem::path& learned);
// The other way: for a file in learned/thirdparty, the 2024 simulator's file of the same
// publisher and airport; empty for any other path.
std::filesystem::path gf_msfs2024LearnedApfPath(const std::filesystem::path& shared);

}  // namespace qdr
