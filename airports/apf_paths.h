#pragma once
// Where the airport files lie: the folders below the working folder, the file names, the search
// for an airport's file (redirect files ICAO.txt, the add-on folders, the download site's
// archive) and the learned file that belongs to an airport file.
//
// Airport file paths are texts as the redirect files and the download site write them, with
// "\" or "/" between the folder names; gf_apfPath turns such a text into a path of this system.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace qdr {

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
// Whether gf_findApf finds a file for the airport.
bool gf_apfExists(const std::string& icao);

// The text without leading and trailing blanks (the blank character only).
std::string gf_trimBlanks(std::string_view text);
// A publisher text as one folder name: separators become blanks, ".." is removed, blanks at
// the ends are trimmed; empty when nothing usable is left.
std::string gf_publisherFolderName(std::string_view publisher);

// Where the learned file of an airport file lies; empty when it has none. Archived stock and
// simulator add-on files and the files of my_simaddon have theirs in learned/stock and
// learned/simaddon; the files of add-on publishers in learned/thirdparty/<publisher>, the
// publisher taken from the archive path or, for the files of my_thirdparty, from the file.
std::filesystem::path gf_learnedApfPath(std::string_view apfPath, std::string_view publisher);

}  // namespace qdr
