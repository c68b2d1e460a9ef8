/*
 * Turns lines of text files and the livery elements of an XML file into RegcodeEntry values,
 * appended to a list that the caller owns. Both readers go on past a single bad entry and return
 * false at the end, so a false result can still come with usable entries. gf_readDontUseTitles
 * runs the same readers for another purpose: it picks out the entries without codes and adds their
 * titles to the shared dontUseTitles. For that the AIG file has to be decrypted before it is read,
 * and the user's folder follows in a try block of its own.
 */
#include "liveries/regcode_files.h"

#include <fmt/format.h>
#include <pugixml.hpp>

#include <algorithm>

#include "core/decrypt.h"
#include "core/encoding.h"
#include "core/folders.h"
#include "core/log.h"
#include "core/strings.h"
#include "core/xml_meta.h"
#include "liveries/scan_lists.h"

namespace fs = std::filesystem;

namespace qdr {

namespace {

constexpr std::size_t minCodeLength = 3;
constexpr std::size_t maxCodeLength = 12;
// Bytes of the whole line before it is split: "AB;XYZ" has 6 and is parsed, "A;XYZ" has 5 and is
// ignored, as is a don't-use title of fewer than 6 bytes.
constexpr std::size_t minLineLength = 6;

bool lf_validCodeLength(const std::string& code) {
    return code.size() >= minCodeLength && code.size() <= maxCodeLength;
}

std::string_view lf_liveryWord(std::size_t count) { return count == 1 ? "livery" : "liveries"; }

// Returns at least one field and keeps empty ones: "T;A,B;#" gives "T", "A,B" and "#", while "T;"
// gives "T" and an empty field.
std::vector<std::string> lf_splitFields(std::string_view line) {
    std::vector<std::string> fields;
    for (;;) {
        const auto semicolon = line.find(';');
        fields.emplace_back(line.substr(0, semicolon));
        // Must come before remove_prefix: npos + 1 wraps to 0, so nothing would be removed and the
        // loop would never end.
        if (semicolon == std::string_view::npos) return fields;
        line.remove_prefix(semicolon + 1);
    }
}

// Codes are trimmed, sorted and unique; a code with blanks around it would never equal an
// aircraft's registration.
std::vector<std::string> lf_splitCodes(const std::string& text) { return gf_splitComma(text); }

void lf_warnLength(const std::string& code, const std::string& fileText) {
    gf_logWarning(fmt::format("wrong regcode length '{}' in {}", code, fileText));
}

// One line of a text file; false when it held a code of a wrong length.
bool lf_parseRegcodeLine(const std::string& line, const std::string& fileText, RegcodeEntries& entries) {
    if (line.size() < minLineLength) return true;
    auto fields = lf_splitFields(line);
    if (fields.size() == 1) {
        if (!fields.front().empty()) entries.push_back({std::move(fields.front()), {}, false});
        return true;
    }
    // A line with four or more fields is skipped without a warning and does not make the result
    // false.
    if (fields.size() > 3) return true;
    auto codes = lf_splitCodes(fields[1]);
    // The line is dropped rather than taken as a don't-use title, which needs a line without any
    // semicolon.
    if (codes.empty()) return true;
    // A single code makes the livery special with or without "#"; if its length is wrong, the
    // whole line is dropped.
    if (codes.size() == 1) {
        if (!lf_validCodeLength(codes.front())) {
            lf_warnLength(codes.front(), fileText);
            return false;
        }
        entries.push_back({std::move(fields.front()), std::move(codes), true});
        return true;
    }
    const bool special = fields.size() == 3 && fields[2] == "#";
    bool valid = true;
    std::vector<std::string> kept;
    for (auto& code : codes) {
        // With several codes, wrong ones are left out singly: "T1;N1,N12345" warns about N1 (2
        // bytes), keeps N12345 and returns false. Without "#" the entry is not special although
        // one code is left, because the line gave two.
        if (lf_validCodeLength(code)) {
            kept.push_back(std::move(code));
        } else {
            lf_warnLength(code, fileText);
            valid = false;
        }
    }
    if (kept.empty()) {
        gf_logWarning(fmt::format("{} ; regs empty?", fileText));
        return valid;
    }
    entries.push_back({std::move(fields.front()), std::move(kept), special});
    return valid;
}

bool lf_isTxtFile(const fs::directory_entry& entry) {
    return entry.is_regular_file() && gf_toUpper(gf_path2utf8(entry.path().extension())) == ".TXT";
}

// The user's files may come from any editor: their encoding is detected.
bool lf_readLines(const fs::path& path, std::vector<std::string>& lines) {
    lines.reserve(1024);
    const auto encoding = gf_detectEncoding(path);
    if (encoding == encodingNoneFound) return false;
    return gf_readFileAsUtf8(encoding, path, lines);
}

std::size_t lf_appendDontUseTitles(const RegcodeEntries& entries) {
    std::size_t count = 0;
    for (const auto& entry : entries) {
        if (!entry.codes.empty()) continue;
        dontUseTitles.add(entry.title);
        ++count;
    }
    return count;
}

void lf_readAigDontUseTitles() {
    RegcodeEntries entries;
    // The result is not needed: after a repeated title the other entries still count, and after a
    // load error the list is empty and the log reports 0.
    gf_readAigRegcodes(entries);
    const auto count = lf_appendDontUseTitles(entries);
    gf_log(fmt::format("{} don't use title{} read", count, gf_pluralULL(count)));
}

void lf_readOwnDontUseTitles() {
    RegcodeEntries entries;
    gf_readRegcodeFiles(gf_myRegcodesFolder(), entries);
    const auto count = lf_appendDontUseTitles(entries);
    gf_log(fmt::format("{} don't use title{} read from files in {}", count, gf_pluralULL(count),
                       gf_path2utf8(gf_myRegcodesFolder())));
}

void lf_removeUnloadable(const fs::path& path) {
    std::error_code ec;
    fs::remove(path, ec);
    // Removing a file that is not there sets no error, so only a real failure throws.
    if (ec) throw fs::filesystem_error("remove", path, ec);
}

}  // namespace

fs::path gf_aigRegcodesEncPath() { return fs::path("input") / "AIG-regcodes.enc"; }
fs::path gf_aigRegcodesXmlPath() { return fs::path("input") / "AIG-regcodes.xml"; }
fs::path gf_myRegcodesFolder() { return fs::path("input") / "my_regcodes"; }

bool gf_readRegcodeFiles(const fs::path& folder, RegcodeEntries& entries) {
    std::vector<fs::path> files;
    for (const auto& entry : fs::directory_iterator(folder)) {
        if (lf_isTxtFile(entry)) files.push_back(entry.path());
    }
    // Later files win over earlier ones, so the order must not depend on the file system.
    std::sort(files.begin(), files.end());
    bool valid = true;
    for (const auto& file : files) {
        const auto fileText = gf_path2utf8(file);
        gf_log(fmt::format("Processing regcodes file '{}'", fileText));
        std::vector<std::string> lines;
        // A file that cannot be read is passed over and leaves the result as it was.
        if (!lf_readLines(file, lines)) continue;
        // The call stands before "&& valid" so that it runs for every line; the other way round,
        // the first wrong code would end the parsing of all later lines.
        for (const auto& line : lines) valid = lf_parseRegcodeLine(line, fileText, entries) && valid;
    }
    // Counts the whole list, including entries the caller had in it before the call.
    gf_log(fmt::format("{} {}", entries.size(), lf_liveryWord(entries.size())));
    return valid;
}

bool gf_readAigRegcodes(RegcodeEntries& entries) { return gf_readAigRegcodesFrom(gf_aigRegcodesXmlPath(), entries); }

bool gf_readAigRegcodesFrom(const fs::path& xmlPath, RegcodeEntries& entries) {
    pugi::xml_document document;
    if (!document.load_file(xmlPath.c_str())) {
        gf_logWarning(fmt::format("Failed to load {}", gf_path2utf8(xmlPath)));
        lf_removeUnloadable(xmlPath);
        return false;
    }
    if (!gf_readXmlMeta(document, false)) {
        gf_logWarning(fmt::format("{} has no valid meta block", gf_path2utf8(xmlPath)));
        return false;
    }
    const auto regcodes = document.child("root").child("AIG-regcodes");
    if (!regcodes) {
        gf_logWarning("No <AIG-regcodes> node found in XML.");
        return false;
    }
    bool valid = true;
    std::string previous;
    for (const auto livery : regcodes.children("livery")) {
        std::string title = livery.attribute("title").as_string();
        if (title.empty()) continue;
        // Only neighbours are compared: in A, A, B, A the second A is dropped and the last one is
        // kept.
        if (title == previous) {
            gf_logWarning(fmt::format("Duplicate title '{}' (same as previous)", title));
            valid = false;
            continue;
        }
        // Copied before the title is moved into the entry below. Unlike in text lines, the codes'
        // lengths are not checked here, and special is taken from its attribute, not from the
        // number of codes.
        previous = title;
        entries.push_back({std::move(title), lf_splitCodes(livery.attribute("reg").as_string()),
                           livery.attribute("special").as_bool(false)});
    }
    gf_log(fmt::format("{} {} read from {}", entries.size(), lf_liveryWord(entries.size()),
                       gf_path2utf8(xmlPath.filename())));
    return valid;
}

void gf_readDontUseTitles() {
    try {
        // Declared before the decryption starts, so that a decryption that fails halfway is
        // covered by the removal too.
        const DecryptedFileGuard plain(gf_aigRegcodesXmlPath());
        if (gf_streamDecrypt(gf_aigRegcodesEncPath(), plain.path())) lf_readAigDontUseTitles();
    } catch (const std::exception& e) {
        gf_logWarning(fmt::format("exception: {}", e.what()));
    }
    try {
        if (gf_countFilesInFolder(gf_myRegcodesFolder()) > 0) lf_readOwnDontUseTitles();
    } catch (const std::exception& e) {
        gf_logWarning(fmt::format("exception: {}", e.what()));
    }
}

}  // namespace qdr
