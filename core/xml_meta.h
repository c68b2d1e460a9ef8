#pragma once
// The "meta" block that opens the program's own XML files (not parameters.xml): writer,
// program version, date, copyright line and simulator, and its reader, which tells a missing
// or incomplete block by an empty result.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <pugixml.hpp>

namespace qdr {

struct XmlMeta {
    std::string author;
    std::string version;  // the writer's program version, major.minor.patch
    std::string date;
    std::string P3D;
    std::string MSFS;
    int32_t sim = -1;  // -1 when the file has no "sim" entry
    bool operator==(const XmlMeta&) const = default;
};

inline constexpr std::string_view xmlMetaAuthor = "HMOR";
inline constexpr std::string_view xmlMetaCopyright = "Copyright HMOR developers";

// Appends "root"/"meta" (creating "root" when missing) with author, the meta's version, today's
// date, the copyright line and the meta's sim. False when an entry could not be written.
bool gf_writeXmlMeta(pugi::xml_document& document, const XmlMeta& meta);

// The block of a loaded document; empty when "meta" or its copyright is missing or empty, or
// when no simulator entry ("sim", "P3D" or "MSFS") is present and simulatorOptional is false.
std::optional<XmlMeta> gf_readXmlMeta(const pugi::xml_document& document, bool simulatorOptional);

}  // namespace qdr
