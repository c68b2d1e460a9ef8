/*
 * Stores the result of a livery scan as XML and reads it back in three forms: into the shared list
 * at start, as a separate result with sources for the next scan, and as the bare list of source
 * paths. The writer numbers the source paths while it appends the liveries and writes the table of
 * paths afterwards, so a livery carries only an index into it. Writer and readers share one rule:
 * a usable entry has airline, type and title. Entries that break it are skipped with a warning, so
 * one bad entry does not cost the rest.
 */
#include "liveries/livery_cache.h"

#include <fmt/format.h>
#include <fmt/ranges.h>
#include <pugixml.hpp>

#include <charconv>
#include <optional>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "core/encoding.h"
#include "core/errors.h"
#include "core/folders.h"
#include "core/log.h"
#include "core/time_version.h"
#include "core/xml_meta.h"
#include "liveries/livery_data.h"

namespace fs = std::filesystem;

namespace qdr {

const fs::path liveriesScannedPath = fs::path("output") / "LiveriesScanned.xml";

namespace {

// What the user does about a file that cannot be read whole.
constexpr std::string_view rescanRemedy = "; tick \"Scan for liveries\" to write the file anew";

// The sources of the liveries, each once, in the order of first use: a livery names its own
// by its place in the list.
class SourceTable {
public:
    // The list size is stored as the number only when the path is new, so "a", "b", "a" give 0, 1,
    // 0. An empty source takes no place in the table.
    std::optional<std::size_t> indexOf(const std::string& source) {
        if (source.empty()) return std::nullopt;
        const auto [it, added] = index_.try_emplace(source, sources_.size());
        if (added) sources_.push_back(&it->first);
        return it->second;
    }
    // Writes the paths in index order, which lf_sourcesOf relies on. Without a source the element
    // is left out, and that reads back as an empty table.
    void write(pugi::xml_node root) const {
        if (sources_.empty()) return;
        auto element = root.append_child("sources");
        for (const auto* source : sources_) element.append_child("file").append_attribute("path").set_value(source->c_str());
    }

private:
    std::unordered_map<std::string, std::size_t> index_;
    // Points at the keys of index_, which an unordered_map keeps in place when it rehashes. No key
    // may be erased while this list is in use, and a copied table would still point into the map
    // it was copied from.
    std::vector<const std::string*> sources_;
};

// Attributes at their default (no cargo, empty atcid) are left out, and lf_readLivery restores
// them from its own defaults. The rank is lost on the way through the file.
void lf_appendLivery(pugi::xml_node liveries, const LiveryData& livery, SourceTable& sources) {
    auto liv = liveries.append_child("liv");
    liv.append_attribute("airl").set_value(livery.airl.c_str());
    liv.append_attribute("type").set_value(livery.type.c_str());
    if (livery.cargo) liv.append_attribute("cargo").set_value(true);
    liv.append_attribute("title").set_value(livery.title.c_str());
    if (!livery.atcid.empty()) liv.append_attribute("atcid").set_value(livery.atcid.c_str());
    // A title that scannedSources does not know is passed on as an empty source and gets no "src";
    // only then is the "unchecked" mark considered, so an entry never carries both.
    const auto source = scannedSources.find(livery.title);
    if (const auto index = sources.indexOf(source == scannedSources.end() ? std::string() : source->second)) {
        liv.append_attribute("src").set_value(static_cast<unsigned long long>(*index));
    } else if (scannedUnchecked.contains(livery.title)) {
        liv.append_attribute("unchecked").set_value(true);
    }
}

// The first of the required attributes that is missing or empty; nullptr when all are there.
const char* lf_missingAttribute(const pugi::xml_node& element) {
    for (const char* name : {"airl", "type", "title"}) {
        // pugixml returns an empty text for an absent attribute, so this one test covers both
        // missing and empty.
        if (element.attribute(name).as_string()[0] == '\0') return name;
    }
    return nullptr;
}

// An entry that lf_missingAttribute has passed.
LiveryData lf_readLivery(const pugi::xml_node& element) {
    LiveryData livery;
    livery.airl = element.attribute("airl").as_string();
    livery.type = element.attribute("type").as_string();
    livery.title = element.attribute("title").as_string();
    livery.atcid = element.attribute("atcid").as_string();
    livery.cargo = element.attribute("cargo").as_bool(false);
    return livery;
}

// The cache's table of sources, in its order: a livery names its source by its place there.
std::vector<std::string> lf_sourcesOf(const pugi::xml_node& root) {
    std::vector<std::string> sources;
    // Empty paths are kept as well: dropping one would shift every later index to a wrong file.
    for (const auto file : root.child("sources").children("file")) sources.emplace_back(file.attribute("path").as_string());
    return sources;
}

// The source a "src" names: only a plain decimal index of a listed, non-empty path. Anything
// else ("-1", "abc", "", out of range) names none, never the first one.
std::optional<std::string> lf_sourceOf(const pugi::xml_node& element, const std::vector<std::string>& sources) {
    // from_chars takes no sign, blank or "0x" for an unsigned number; the whole text must be it.
    const std::string_view text = element.attribute("src").as_string();
    std::size_t index = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), index);
    // "1x" parses as 1 but stops before the end of the text, and a number too large for the type
    // sets the error. With two listed sources only 0 and 1 pass.
    if (text.empty() || error != std::errc() || end != text.data() + text.size() || index >= sources.size() ||
        sources[index].empty()) {
        return std::nullopt;
    }
    return sources[index];
}

// The entries of the last scan that cannot be used, named in one line: how many, and the first
// few with what they lack.
class DamagedEntries {
public:
    void add(std::size_t position, const pugi::xml_node& element, const char* missing) {
        // Every entry is counted, but text is kept for the first three only, so a badly damaged
        // file still gives a short warning.
        if (++count_ > named) return;
        const std::string title = element.attribute("title").as_string();
        names_.push_back(title.empty() ? fmt::format("entry {} has no '{}'", position, missing)
                                       : fmt::format("entry {} ('{}') has no '{}'", position, title, missing));
    }
    // `remedy` follows the names.
    void log(std::string_view pathText, std::string_view remedy = {}) const {
        if (count_ == 0) return;
        // With five damaged entries three are named and the line goes on with "; and 2 more".
        const auto more = count_ > named ? fmt::format("; and {} more", count_ - named) : std::string();
        gf_logWarning(fmt::format("{} damaged entr{} of {} skipped: {}{}{}", count_, count_ == 1 ? "y" : "ies", pathText,
                                  fmt::join(names_, "; "), more, remedy));
    }

private:
    static constexpr std::size_t named = 3;
    std::size_t count_ = 0;
    std::vector<std::string> names_;
};

}  // namespace

void gf_writeLiveriesScanned(int32_t simulator) {
    // An empty list leaves an existing file as it is.
    if (scannedLiveries.empty()) return;
    const auto pathText = gf_path2utf8(liveriesScannedPath);
    pugi::xml_document document;
    XmlMeta meta;
    meta.version = programVersion.str();
    meta.sim = simulator;
    gf_writeXmlMeta(document, meta);
    // Looked up only after gf_writeXmlMeta, because the new document is empty until that call and
    // the root is expected from it.
    auto root = document.child("root");
    if (!root) throw UserErrorException(99, fmt::format("{} not written: no XML root", pathText));

    auto liveries = root.append_child("liveries");
    SourceTable sources;
    std::size_t written = 0;
    for (const auto& livery : scannedLiveries) {
        // The reader refuses such an entry, so storing it would spoil the whole cache.
        if (livery.airl.empty() || livery.type.empty() || livery.title.empty()) {
            gf_logWarning(fmt::format("livery '{}' without airline or type not stored", livery.title));
            continue;
        }
        lf_appendLivery(liveries, livery, sources);
        ++written;
    }
    // Must come after the loop: the table of sources is filled by lf_appendLivery and is complete
    // only with the last livery.
    sources.write(root);
    if (!scannedUnseen.empty()) {
        auto unseen = root.append_child("unseen");
        for (const auto& entry : scannedUnseen) {
            unseen.append_child("entry").append_attribute("path").set_value(entry.c_str());
        }
    }
    std::error_code ec;
    // The error code is not looked at here; a folder that could not be made leads to a failed save
    // below, which throws.
    fs::create_directories(liveriesScannedPath.parent_path(), ec);
    if (!gf_saveXmlUtf8(document, liveriesScannedPath)) {
        throw UserErrorException(99, fmt::format("Saving {} failed, the scanned liveries were not stored", pathText));
    }
    gf_log(fmt::format("{} liveries in {}", written, pathText));
}

void gf_readLiveriesScanned() {
    // Cleared before anything can fail, so after an exception the list is empty and does not hold
    // older liveries.
    scannedLiveries.clear();
    const auto pathText = gf_path2utf8(liveriesScannedPath);
    pugi::xml_document document;
    const auto loaded = document.load_file(liveriesScannedPath.c_str());
    if (!loaded) {
        std::error_code ec;
        // The second test asks the file system itself, so that an absent file is reported as not
        // found even when the parser gives another status.
        if (loaded.status == pugi::status_file_not_found || !fs::exists(liveriesScannedPath, ec)) {
            throw UserErrorException(51, fmt::format("File {} not found", pathText));
        }
        throw UserErrorException(51, fmt::format("File {} not read: {} at byte {}{}", pathText, loaded.description(),
                                                 loaded.offset, rescanRemedy));
    }
    gf_readXmlMeta(document, false);

    const auto root = document.child("root");
    const auto liveries = root.child("liveries");
    // A document without a root passes this test. pugixml's empty nodes have no children, so the
    // loop below finds nothing and the list stays empty.
    if (root && !liveries) throw UserErrorException(52, fmt::format("{} does not contain a <liveries> section", pathText));
    // One damaged entry must not cost the others: it is skipped and named, and the program runs
    // with the rest until a scan writes the file anew.
    DamagedEntries damaged;
    std::size_t position = 0;
    for (const auto& element : liveries.children()) {
        // Text between the elements is a node too. Skipping it before the count makes the position
        // in the warning the number of the element, starting at 1.
        if (element.type() != pugi::node_element) continue;
        ++position;
        if (const char* missing = lf_missingAttribute(element)) {
            damaged.add(position, element, missing);
            continue;
        }
        scannedLiveries.push_back(lf_readLivery(element));
    }
    // Logged before the test for an empty list, so the damaged entries are named even when error
    // 533 follows.
    damaged.log(pathText, rescanRemedy);
    if (scannedLiveries.empty()) throw UserErrorException(533, pathText + " does not contain liveries");
    gf_sortLiveries(scannedLiveries);
    gf_log(fmt::format("{} liveries read from {}", scannedLiveries.size(), pathText));
}

// Fills a result of its own and leaves the process-wide scan lists alone. Unlike
// gf_readLiveriesScanned it accepts a file without liveries and returns an empty result for it;
// nullopt stands for a file that could not be read.
std::optional<LastLiveryScan> gf_readLastLiveryScan() {
    const auto pathText = gf_path2utf8(liveriesScannedPath);
    try {
        pugi::xml_document document;
        const auto loaded = document.load_file(liveriesScannedPath.c_str());
        if (!loaded) {
            std::error_code ec;
            gf_logWarning(fs::exists(liveriesScannedPath, ec)
                              ? fmt::format("{} not read ({} at byte {}): no livery of the last scan can be kept",
                                            pathText, loaded.description(), loaded.offset)
                              : fmt::format("{} not found: no livery of the last scan can be kept", pathText));
            return std::nullopt;
        }
        const auto root = document.child("root");
        const std::vector<std::string> sources = lf_sourcesOf(root);
        LastLiveryScan last;
        for (const auto entry : root.child("unseen").children("entry")) {
            std::string path = entry.attribute("path").as_string();
            if (!path.empty()) last.unseen.push_back(std::move(path));
        }
        DamagedEntries damaged;
        std::size_t position = 0;
        for (const auto& element : root.child("liveries").children()) {
            if (element.type() != pugi::node_element) continue;
            ++position;
            // Resolved before the test for missing attributes, because a damaged entry still has
            // to report where it came from.
            auto source = lf_sourceOf(element, sources);
            if (const char* missing = lf_missingAttribute(element)) {
                damaged.add(position, element, missing);
                last.damagedSources.push_back(source.value_or(std::string()));
                continue;
            }
            last.liveries.push_back(lf_readLivery(element));
            // Refers to the element just added and is valid only until the next push_back.
            const auto& title = last.liveries.back().title;
            if (source) {
                // A valid source outranks the "unchecked" mark. When a title occurs twice, the
                // last entry with a source decides.
                last.sources.insert_or_assign(title, std::move(*source));
            } else if (element.attribute("unchecked").as_bool(false)) {
                last.unchecked.insert(title);
            }
        }
        damaged.log(pathText);
        return last;
    } catch (const std::exception& e) {
        // The partly filled result is dropped with the exception, so the caller gets all usable
        // entries or nothing.
        gf_logWarning(fmt::format("{} not read ({}): no livery of the last scan can be kept", pathText, e.what()));
        return std::nullopt;
    }
}

std::vector<std::string> gf_readLiveriesScannedSources() {
    std::vector<std::string> sources;
    try {
        pugi::xml_document document;
        if (!document.load_file(liveriesScannedPath.c_str())) return sources;
        sources = lf_sourcesOf(document.child("root"));
        // Blank paths can go here, since no index is looked up in this list.
        std::erase(sources, std::string());
    } catch (const std::exception&) {
        sources.clear();
    }
    return sources;
}

}  // namespace qdr
