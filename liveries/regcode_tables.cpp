/*
 * Fills regcodeLiveries, which maps a registration to a stored livery title, and marks special
 * liveries. airlineLiveries must be built first, because both gf_addInlineRegcodes and
 * gf_applyRegcodeEntries look titles up in an index made from it and pass over those it lacks. The
 * two settle conflicts in opposite ways: among inline registrations the first livery stays, while
 * a file entry replaces what is there. This makes the order of calls matter: inline registrations,
 * then the AIG file, then the user's files. Messages gather in regcodeMessages and are written out
 * as the last step.
 */
#include "liveries/regcode_tables.h"

#include <fmt/format.h>

#include <filesystem>
#include <unordered_map>

#include "core/decrypt.h"
#include "core/encoding.h"
#include "core/file_io.h"
#include "core/folders.h"
#include "core/log.h"
#include "core/status.h"
#include "core/strings.h"
#include "liveries/livery_tables.h"
#include "liveries/scan_reports.h"

namespace fs = std::filesystem;

namespace qdr {

std::vector<std::string> regcodeMessages;

namespace {

// Every stored title by its text. Loading looks up one title per livery with a registration
// and per registration-code entry; a linear search each time would cost seconds with tens of
// thousands of liveries.
class StoredTitleIndex {
public:
    StoredTitleIndex() {
        for (const auto& [airline, types] : airlineLiveries) {
            for (const auto& [type, titles] : types) {
                // A title that occurs under several airlines or types is entered once, since
                // emplace leaves an existing key alone.
                for (const auto& stored : titles) index_.emplace(stored.title, stored.title);
            }
        }
    }
    // The stored title, or an empty view.
    std::string_view find(std::string_view title) const {
        const auto found = index_.find(title);
        return found == index_.end() ? std::string_view() : found->second;
    }

private:
    // Key and value have the same text. The value lets find hand out the stored title instead of
    // the caller's argument, which may belong to a list that is soon gone. The views own nothing,
    // so an index must not be kept across a change of airlineLiveries.
    std::unordered_map<std::string_view, std::string_view> index_;
};


std::string lf_countText(std::string_view format, int count) {
    // The format is only known at run time, so fmt checks it here and throws if it asks for more
    // than the two arguments, count and plural ending.
    return fmt::format(fmt::runtime(format), count, gf_plural(count));
}

void lf_applyAigRegcodes() {
    const DecryptedFileGuard plain(gf_aigRegcodesXmlPath());
    if (!gf_streamDecrypt(gf_aigRegcodesEncPath(), plain.path())) {
        regcodeMessages.push_back(fmt::format("There were errors processing the AIG-regcode file '{}', see Log.txt",
                                              gf_path2utf8(gf_aigRegcodesEncPath())));
        // Nothing was decrypted that could be read, so the codes entered so far stay as they are.
        return;
    }
    const auto pathText = gf_path2utf8(plain.path());
    regcodeMessages.push_back(fmt::format("Processing file {}", pathText));
    RegcodeEntries entries;
    if (!gf_readAigRegcodes(entries)) {
        regcodeMessages.push_back(
            fmt::format("There were errors processing the AIG-regcode file '{}', see Log.txt", pathText));
    }
    // Also reached after read errors: the entries that could be read are applied all the same.
    gf_applyRegcodeEntries(entries);
}

void lf_applyOwnRegcodes() {
    const auto folder = gf_myRegcodesFolder();
    if (gf_countFilesInFolder(folder) == 0) return;
    const auto folderText = gf_path2utf8(folder);
    regcodeMessages.push_back(fmt::format("Processing files in {}", folderText));
    RegcodeEntries entries;
    if (!gf_readRegcodeFiles(folder, entries)) {
        // Errors of the user's files go to the status message, those of the AIG file into the
        // report.
        gf_setStatusMessage(
            fmt::format("There were errors processing the regcode files in folder '{}', see Log.txt", folderText), true);
    }
    gf_applyRegcodeEntries(entries);
}

// Runs one source; its failure is logged and does not keep the next source from applying.
template <class Step>
void lf_runLogged(Step step) {
    try {
        step();
    } catch (const std::exception& e) {
        gf_logWarning(fmt::format("exception: {}", e.what()));
    }
}

void lf_writeOfflineReport() {
    const auto path = gf_infoReportFolder() / "OfflineRegcodes.txt";
    std::error_code ec;
    // The old report goes first, so that none from an earlier run is left when there is nothing to
    // write; a missing file is no error.
    fs::remove(path, ec);
    if (ec) throw fs::filesystem_error("remove", path, ec);
    if (regcodeMessages.empty()) return;
    gf_writeReportFile(regcodeMessages, path);
    gf_log(fmt::format("Offline regcode files processed, results can be found in '{}'", gf_path2utf8(path)));
    if (!specialLiveryTitles.empty()) gf_log(fmt::format("{} special liveries", specialLiveryTitles.size()));
    if (!specialLiveries.empty()) gf_log(fmt::format("{} unique liveries", specialLiveries.size()));
}

}  // namespace

void gf_addInlineRegcodes(const LiveryList& liveries) {
    const StoredTitleIndex titles;
    std::vector<std::string> clashes;
    for (const auto& livery : liveries) {
        if (livery.atcid.empty()) continue;
        const auto stored = titles.find(livery.title);
        if (stored.empty()) {
            clashes.push_back(fmt::format("==> [{:3} {:4}] {} '{}' not available, system error, should not happen?",
                                          livery.airl, livery.type, livery.atcid, livery.title));
            continue;
        }
        const auto [entry, added] = regcodeLiveries.try_emplace(livery.atcid, stored);
        // The same registration with the same title is no clash. If D-ABCD belongs to 'A' and a
        // livery 'B' also has it, 'A' stays and the report names both.
        if (!added && entry->second != stored) {
            clashes.push_back(fmt::format("{} '{}' => already in use by '{}'", livery.atcid, livery.title, entry->second));
        }
    }
    if (clashes.empty()) return;
    const auto path = gf_errorReportFolder() / "InlineRegcodes.txt";
    gf_writeReportFile(clashes, path);
    gf_log(fmt::format("{} in-line regcode clashes, see '{}'", clashes.size(), gf_path2utf8(path)));
}

void gf_applyRegcodeEntries(const RegcodeEntries& entries) {
    const StoredTitleIndex titles;
    int added = 0;
    int replaced = 0;
    int special = 0;
    for (const auto& entry : entries) {
        const auto stored = titles.find(entry.title);
        // Titles that are not installed are normal for a general list, so they are skipped without
        // a message.
        if (stored.empty()) continue;
        for (const auto& code : entry.codes) {
            const auto [found, inserted] = regcodeLiveries.try_emplace(code, stored);
            if (inserted) {
                ++added;
            } else if (found->second != stored) {
                // The message must be built before the assignment below, because it quotes the
                // title being replaced. A code that already has this title counts neither as added
                // nor as replaced.
                regcodeMessages.push_back(
                    fmt::format("   regcode {} for '{}', instead of the same for '{}'", code, entry.title, found->second));
                found->second = stored;
                ++replaced;
            }
            // Only a code that stands alone identifies one aircraft: "Title1;D-ABCD" enters D-ABCD
            // here, while "Title1;D-ABCD,D-ABCE;#" only has its title marked below.
            if (entry.special && entry.codes.size() == 1) specialLiveries.insert(code);
        }
        if (entry.special) {
            gf_addSpecialLiveryTitle(stored);
            ++special;
        }
    }
    // This part is written even with a count of 0, so every call leaves a summary line; the other
    // two parts appear only when they have something to count.
    auto summary = lf_countText("{} new regcode{} added", added);
    if (replaced != 0) summary += lf_countText(", {} regcode{} replaced", replaced);
    if (special != 0) summary += lf_countText(", {} regcode{} defined as special", special);
    regcodeMessages.push_back(std::move(summary));
}

void gf_processOfflineRegcodes() {
    regcodeMessages.clear();
    lf_runLogged(lf_applyAigRegcodes);
    lf_runLogged(lf_applyOwnRegcodes);
    // Has to run last, since it writes the messages that the two steps before it collected.
    lf_runLogged(lf_writeOfflineReport);
}

}  // namespace qdr
