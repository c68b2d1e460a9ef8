/*
 * Writes and reads the block of name and value entries that describes one of the program's XML
 * files. Both directions use "info" elements under "meta", so a name changed in the writer must
 * change in the reader too. The writer reports failure but leaves what it has already appended,
 * while the reader returns either a complete result or none.
 */
#include "core/xml_meta.h"

#include <set>

#include "core/log.h"
#include "core/parameters_file.h"
#include "core/time_version.h"

namespace qdr {

namespace {

bool lf_appendInfo(pugi::xml_node meta, std::string_view name, std::string_view value) {
    auto info = meta.append_child("info");
    return info && gf_appendAttribute(info, "name", name) && gf_appendAttribute(info, "value", value);
}

bool lf_appendSimInfo(pugi::xml_node meta, int32_t sim) {
    auto info = meta.append_child("info");
    if (!info || !gf_appendAttribute(info, "name", "sim")) return false;
    auto value = info.append_attribute("value");
    return value && value.set_value(sim);
}

}  // namespace

bool gf_writeXmlMeta(pugi::xml_document& document, const XmlMeta& meta) {
    auto root = document.child("root");
    if (!root) root = document.append_child("root");
    if (!root) return false;
    // Appended after whatever root already holds, without looking for an earlier block. Call it
    // once per document and before other content if the block is to come first; the reader uses
    // the first one.
    auto block = root.append_child("meta");
    if (!block) return false;

    bool allWritten = true;
    // The call stands left of && so that a failed entry does not keep the later ones from being
    // tried.
    allWritten = lf_appendInfo(block, "author", xmlMetaAuthor) && allWritten;
    allWritten = lf_appendInfo(block, "version", meta.version) && allWritten;
    // From the system clock, so a shifted traffic time does not change the date.
    allWritten = lf_appendInfo(block, "date", gf_dateNowStr()) && allWritten;
    allWritten = lf_appendInfo(block, "copyright", xmlMetaCopyright) && allWritten;
    if (!lf_appendSimInfo(block, meta.sim)) return false;
    return allWritten;
}

std::optional<XmlMeta> gf_readXmlMeta(const pugi::xml_document& document, bool simulatorOptional) {
    const auto root = document.child("root");
    // A document without "root" is searched for "meta" at its top level.
    const auto block = (root ? root : static_cast<pugi::xml_node>(document)).child("meta");
    if (!block) return std::nullopt;

    XmlMeta meta;
    std::set<std::string, std::less<>> seen;
    for (const auto info : block.children("info")) {
        const std::string_view name = info.attribute("name").value();
        // The first entry of a name wins: versions 1.0.0 and then 2.0.0 give 1.0.0.
        if (seen.contains(name)) continue;
        const auto value = info.attribute("value");
        if (name == "copyright") {
            if (std::string_view(value.value()).empty()) {
                gf_logWarning("no copyright info in the file?");
                return std::nullopt;
            }
        } else if (name == "author") {
            meta.author = value.value();
        } else if (name == "version") {
            meta.version = value.value();
        } else if (name == "date") {
            meta.date = value.value();
        } else if (name == "P3D") {
            meta.P3D = value.value();
        } else if (name == "MSFS") {
            meta.MSFS = value.value();
        } else if (name == "sim") {
            // Text that is no number gives 0; -1 remains only when the entry is absent.
            meta.sim = value.as_int(0);
        } else {
            continue;
        }
        seen.emplace(name);
    }

    if (!seen.contains("copyright")) return std::nullopt;
    // Presence alone counts here, even with an empty value.
    const bool hasSimulator = seen.contains("sim") || seen.contains("P3D") || seen.contains("MSFS");
    if (!simulatorOptional && !hasSimulator) return std::nullopt;
    return meta;
}

}  // namespace qdr
