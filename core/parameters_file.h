#pragma once
// parameters.xml: "root" / "parameters" / one "parameter" (name, value) per setting. Loading
// with defaults and clamping, writing all settings, the readers and appenders of "parameter"
// elements (also used by the airport files), and the folder the file lives in.
//
// Every load and save of parameters.xml runs under one lock, and every write replaces the
// file atomically. A file that cannot be used is kept as a backup copy before it is replaced.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include <pugixml.hpp>

namespace qdr {

// gf_dataFolder() / "parameters.xml", computed on each call.
std::filesystem::path gf_parametersPath();

// The value of the first "parameter" whose name equals the key, under "root"/"parameters" or,
// in the older layout, a document-level "parameters". Empty when not found.
std::optional<int32_t> gf_readIntParameter(const pugi::xml_document& document, std::string_view key);
std::optional<bool> gf_readBoolParameter(const pugi::xml_document& document, std::string_view key);
std::optional<std::string> gf_readStringParameter(const pugi::xml_document& document, std::string_view key);

bool gf_appendAttribute(pugi::xml_node node, std::string_view attributeName, std::string_view text);
bool gf_setAttribute(pugi::xml_node node, std::string_view attributeName, std::string_view text);
bool gf_appendIntParameter(pugi::xml_node parametersNode, std::string_view key, int32_t value);
bool gf_appendBoolParameter(pugi::xml_node parametersNode, std::string_view key, bool value);
bool gf_appendStringParameter(pugi::xml_node parametersNode, std::string_view key, std::string_view value);

// Loads every setting of the five lists (clamping numbers, appending missing keys with their
// defaults, keeping unknown keys). True when the file was missing or unusable and has been
// written anew with defaults. An unusable file (not XML, cut short, a damaged element) is first
// kept as a backup copy; the settings that can still be read from it are kept, and the status
// line says so.
bool gf_loadParameters();
// Before the settings are loaded: an existing file that cannot be used is kept as its backup
// copy and replaced by the settings that can still be read from it, or removed when none can;
// the status line says so.
enum class ParametersRepair { nothingToDo, salvaged, removed, leftAsItIs };
ParametersRepair gf_repairParametersFile();
// Writes the file anew from the five lists; with writeDefaults every setting gets its default.
void gf_saveParameters(bool writeDefaults);
// Takes every "parameter" element of this key out of parameters.xml (keys that the program no
// longer uses). False when the file does not load, has no such key or cannot be written.
bool gf_removeParameter(std::string_view key);

// The name under which an unusable parameters.xml is kept: "parameters0.xml" beside it.
std::filesystem::path gf_damagedParametersCopyPath();

}  // namespace qdr
