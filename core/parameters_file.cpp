#include "core/parameters_file.h"

#include <fmt/format.h>

#include <fstream>
#include <iterator>
#include <mutex>
#include <optional>
#include <system_error>
#include <type_traits>

#include "core/app_shell.h"
#include "core/encoding.h"
#include "core/file_io.h"
#include "core/folders.h"
#include "core/log.h"
#include "core/settings_keys.h"
#include "core/status.h"
#include "core/strings.h"
#include "core/time_version.h"
#include "core/window_port.h"

namespace qdr {

namespace fs = std::filesystem;

namespace {

// Several threads save keys; each save is a load, change and write of the whole file.
std::mutex parametersFileMutex;

pugi::xml_node lf_parametersNode(const pugi::xml_document& document) {
    const auto root = document.child("root");
    return (root ? root : static_cast<pugi::xml_node>(document)).child("parameters");
}

// The first "parameter" element whose name equals the key; empty when there is none.
pugi::xml_node lf_findParameter(const pugi::xml_document& document, std::string_view key) {
    for (const auto element : lf_parametersNode(document).children("parameter")) {
        if (std::string_view(element.attribute("name").value()) == key) return element;
    }
    return {};
}

pugi::xml_parse_result lf_loadFile(pugi::xml_document& document, const fs::path& path) {
    return document.load_file(path.c_str(), pugi::parse_default, pugi::encoding_auto);
}

bool lf_fileExists(const fs::path& path) {
    std::error_code ec;
    return fs::exists(fs::symlink_status(path, ec)) || (ec && ec != std::errc::no_such_file_or_directory);
}

std::string lf_whyUnusable(const pugi::xml_parse_result& result) {
    if (!result) return fmt::format("{} at offset {}", result.description(), result.offset);
    return "no \"parameters\" element";
}

// Before an unusable parameters.xml is replaced, a copy of it is kept. False when the copy
// could not be made: the file must then stay as it is.
bool lf_keepUnusableFile(const fs::path& path, const std::string& reason) {
    const auto copy = gf_damagedParametersCopyPath();
    std::error_code ec;
    fs::copy_file(path, copy, fs::copy_options::overwrite_existing, ec);
    if (ec) {
        gf_logWarning(fmt::format("{} cannot be used ({}) and could not be copied to {} ({}); it is left as it is",
                                  gf_path2utf8(path), reason, gf_path2utf8(copy), ec.message()));
        return false;
    }
    gf_logWarning(fmt::format("{} cannot be used ({}); kept as {}", gf_path2utf8(path), reason, gf_path2utf8(copy)));
    return true;
}

std::string lf_readBytes(const fs::path& path) {
    std::ifstream file(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

// One "parameter" element on its own, as it stands in the text up to the next tag: complete
// elements parse, the one cut off or damaged does not.
bool lf_parseOneParameter(std::string_view piece, pugi::xml_document& one) {
    for (const std::string_view close : {"", "</parameter>"}) {
        std::string text(piece);
        text += close;
        if (one.load_buffer(text.data(), text.size(), pugi::parse_default, pugi::encoding_utf8) &&
            !std::string_view(one.child("parameter").attribute("name").value()).empty()) {
            return true;
        }
    }
    return false;
}

bool lf_isParameterTag(std::string_view text, std::size_t at) {
    constexpr std::string_view tag = "<parameter";
    if (text.substr(at, tag.size()) != tag || at + tag.size() >= text.size()) return false;
    const char next = text[at + tag.size()];
    return next == ' ' || next == '\t' || next == '\r' || next == '\n' || next == '/' || next == '>';
}

// The settings that can still be read from the bytes of an unusable file, each element on its
// own: a file cut short keeps what comes before the cut, a damaged element costs only itself.
// `document` becomes "root"/"parameters" with them; the number read.
std::size_t lf_salvageParameters(std::string_view text, pugi::xml_document& document) {
    document.reset();
    auto parametersNode = document.append_child("root").append_child("parameters");
    std::size_t read = 0;
    for (auto at = text.find('<'); at != std::string_view::npos; at = text.find('<', at + 1)) {
        if (!lf_isParameterTag(text, at)) continue;
        const auto end = text.find('<', at + 1);
        pugi::xml_document one;
        if (lf_parseOneParameter(text.substr(at, end == std::string_view::npos ? end : end - at), one) &&
            parametersNode.append_copy(one.child("parameter"))) {
            ++read;
        }
    }
    return read;
}

// What loading found: a usable file, none, or an unusable one that was kept as the damaged
// copy (the settings read from it are in the document), or one that could not be copied.
enum class FileState { usable, missing, salvaged, notCopied };

struct OpenedFile {
    FileState state = FileState::usable;
    std::size_t salvaged = 0;
    pugi::xml_node parametersNode;
};

// The caller holds parametersFileMutex.
OpenedFile lf_openParametersFile(pugi::xml_document& document, const fs::path& path) {
    const auto loaded = lf_loadFile(document, path);
    if (const auto node = loaded ? lf_parametersNode(document) : pugi::xml_node()) return {FileState::usable, 0, node};
    if (!lf_fileExists(path)) return {FileState::missing, 0, {}};
    if (!lf_keepUnusableFile(path, lf_whyUnusable(loaded))) return {FileState::notCopied, 0, {}};
    const std::size_t salvaged = lf_salvageParameters(lf_readBytes(path), document);
    return {FileState::salvaged, salvaged, salvaged > 0 ? lf_parametersNode(document) : pugi::xml_node()};
}

// The status line's word on a damaged file (an error text: it stays until the next run).
void lf_reportDamagedFile(std::size_t salvaged) {
    const std::string copy = gf_path2utf8(gf_damagedParametersCopyPath().filename());
    if (salvaged == 0) {
        gf_setStatusError(
            fmt::format("parameters.xml was damaged (kept as {}): no setting could be read from it", copy));
    } else {
        gf_setStatusError(fmt::format("parameters.xml was damaged (kept as {}): {} setting{} could be read from it",
                                      copy, salvaged, gf_pluralULL(salvaged)));
    }
}

bool lf_saveDocument(pugi::xml_document& document, const fs::path& path) {
    std::error_code ec;
    if (path.has_parent_path()) fs::create_directories(path.parent_path(), ec);
    return gf_saveXmlUtf8(document, path);
}

template <typename Value>
void lf_logAppendFailed(std::string_view key, const Value& shown) {
    gf_logUnlessStopping(fmt::format("{}adding xml parameter {} with {} failed!", "===> ", key, shown));
}

pugi::xml_attribute lf_valueAttribute(pugi::xml_node element) {
    auto attribute = element.attribute("value");
    return attribute ? attribute : element.append_attribute("value");
}

void lf_closingBanner() { gf_log(gf_makeStarBanner(70, 10, false, true, "")); }

void lf_loadBools(const pugi::xml_document& document, pugi::xml_node parametersNode) {
    for (auto* parameter : boolParameters) {
        if (const auto found = gf_readBoolParameter(document, parameter->name)) {
            parameter->value = *found;
            parameter->logValue();
        } else {
            parameter->value = parameter->defaultValue;
            parameter->logValue();
            gf_appendBoolParameter(parametersNode, parameter->name, parameter->defaultValue);
        }
    }
}

// Numbers read from the file are clamped into the parameter's range.
void lf_loadInt(IntParameter& parameter, const pugi::xml_document& document, pugi::xml_node parametersNode) {
    if (const auto found = gf_readIntParameter(document, parameter.name)) {
        parameter.value = parameter.clamp(*found);
        parameter.logValue();
    } else {
        parameter.value = parameter.defaultValue;
        parameter.logValue();
        gf_appendIntParameter(parametersNode, parameter.name, parameter.defaultValue);
    }
}

void lf_loadText(StringParameter& parameter, const pugi::xml_document& document, pugi::xml_node parametersNode) {
    if (!parameter.readFromXml(document)) {
        gf_appendStringParameter(parametersNode, parameter.name, parameter.value.get());
    }
}

void lf_showControls() {
    for (const auto* parameter : boolParameters) gf_showCheckBox(parameter->controlId, parameter->value);
    for (const auto* parameter : comboParameters) gf_showIntParameter(*parameter);
    for (const auto* parameter : editParameters) gf_showStringParameter(*parameter);
}

// The whole-file write; the caller holds parametersFileMutex. The controls are shown by the
// caller after it has released the lock: with a real window, showing a value is a send to the
// GUI thread, which may itself be waiting for the lock to save a key.
void lf_saveParameters(bool writeDefaults) {
    const auto path = gf_parametersPath();
    pugi::xml_document document;
    auto parametersNode = document.append_child("root").append_child("parameters");
    if (writeDefaults) PROGRAM_VERSION.defaultValue = std::string(programVersionText);
    if (parametersNode) {
        for (const auto* parameter : boolParameters) parameter->addToXml(parametersNode, writeDefaults);
        for (const auto* parameter : intParameters) parameter->addToXml(parametersNode, writeDefaults);
        for (const auto* parameter : comboParameters) parameter->addToXml(parametersNode, writeDefaults);
        for (const auto* parameter : stringParameters) parameter->addToXml(parametersNode, writeDefaults);
        for (const auto* parameter : editParameters) parameter->addToXml(parametersNode, writeDefaults);
        if (!lf_saveDocument(document, path)) gf_logWarning(fmt::format("saving: {} failed", gf_path2utf8(path)));
    }
    lf_closingBanner();
}

// Moves a document-level "parameters" (the older layout) under a new "root".
void lf_placeRootAround(pugi::xml_document& document, const fs::path& path) {
    gf_logUnlessStopping("\nPlacing a root level around a new parameters.xml to make it 100% xml compliance\n");
    pugi::xml_document rooted;
    auto root = rooted.append_child("root");
    for (const auto node : document.children()) {
        if (node.type() == pugi::node_element) root.append_copy(node);
    }
    lf_saveDocument(rooted, path);
}

// The current values of the settings a salvaged document does not hold.
void lf_appendMissingCurrentValues(const pugi::xml_document& document, pugi::xml_node parametersNode) {
    const auto appendMissing = [&](const auto& parameters) {
        for (const auto* parameter : parameters) {
            if (!lf_findParameter(document, parameter->name)) parameter->addToXml(parametersNode, false);
        }
    };
    appendMissing(boolParameters);
    appendMissing(intParameters);
    appendMissing(comboParameters);
    appendMissing(stringParameters);
    appendMissing(editParameters);
}

// Writes one key's value into parameters.xml in place. `take` runs first, under the file lock,
// and gives the value to write (a setter stores its new value there): a load of the file on
// another thread then comes wholly before it (and reads the value it replaces) or after it
// (and reads the value it wrote), so a value the user just chose is never overwritten by the
// file's older one. `logValue` logs the key, `setValue` sets the "value" attribute of an
// existing element, `append` appends a new one. A file that cannot be used keeps what can
// still be read from it (the rest gets the current values); the status line says so once the
// lock is released.
template <typename TakeFn, typename LogFn, typename SetFn, typename AppendFn>
void lf_saveOneKey(std::string_view key, TakeFn take, LogFn logValue, SetFn setValue, AppendFn append) {
    std::optional<std::size_t> salvaged;
    {
        std::lock_guard lock(parametersFileMutex);
        const auto current = take();
        const auto path = gf_parametersPath();
        pugi::xml_document document;
        const OpenedFile file = lf_openParametersFile(document, path);
        if (file.state == FileState::notCopied) return;
        if (file.state == FileState::salvaged) salvaged = file.salvaged;
        if (!file.parametersNode) {
            // Never write a file that holds only this key: write every setting with its current
            // value (this key's new value among them).
            lf_saveParameters(false);
        } else {
            if (salvaged) lf_appendMissingCurrentValues(document, file.parametersNode);
            const bool hasRoot = !document.child("root").empty();
            bool matched = false;
            for (auto element : file.parametersNode.children("parameter")) {
                if (std::string_view(element.attribute("name").value()) == key) {
                    setValue(element, current);
                    matched = true;
                }
            }
            if (!matched) append(file.parametersNode, current);
            logValue();
            if (hasRoot) {
                lf_saveDocument(document, path);
            } else {
                lf_placeRootAround(document, path);
            }
        }
    }
    if (salvaged) lf_reportDamagedFile(*salvaged);
}

}  // namespace

fs::path gf_parametersPath() { return gf_dataFolder() / "parameters.xml"; }

fs::path gf_damagedParametersCopyPath() { return gf_dataFolder() / "parameters0.xml"; }

std::optional<int32_t> gf_readIntParameter(const pugi::xml_document& document, std::string_view key) {
    const auto element = lf_findParameter(document, key);
    if (!element) return std::nullopt;
    return element.attribute("value").as_int(0);
}

std::optional<bool> gf_readBoolParameter(const pugi::xml_document& document, std::string_view key) {
    const auto element = lf_findParameter(document, key);
    if (!element) return std::nullopt;
    return element.attribute("value").as_bool(false);
}

std::optional<std::string> gf_readStringParameter(const pugi::xml_document& document, std::string_view key) {
    const auto element = lf_findParameter(document, key);
    if (!element) return std::nullopt;
    return std::string(element.attribute("value").value());
}

bool gf_appendAttribute(pugi::xml_node node, std::string_view attributeName, std::string_view text) {
    auto attribute = node.append_attribute(std::string(attributeName).c_str());
    return attribute && attribute.set_value(text.data(), text.size());
}

bool gf_setAttribute(pugi::xml_node node, std::string_view attributeName, std::string_view text) {
    const std::string attributeKey(attributeName);
    if (auto attribute = node.attribute(attributeKey.c_str())) return attribute.set_value(text.data(), text.size());
    return gf_appendAttribute(node, attributeName, text);
}

namespace {

pugi::xml_node lf_appendNamed(pugi::xml_node parametersNode, std::string_view key) {
    auto element = parametersNode.append_child("parameter");
    if (!element || !gf_appendAttribute(element, "name", key)) return {};
    return element;
}

}  // namespace

bool gf_appendIntParameter(pugi::xml_node parametersNode, std::string_view key, int32_t value) {
    auto element = lf_appendNamed(parametersNode, key);
    if (!element) return false;
    auto attribute = element.append_attribute("value");
    return attribute && attribute.set_value(value);
}

bool gf_appendBoolParameter(pugi::xml_node parametersNode, std::string_view key, bool value) {
    auto element = lf_appendNamed(parametersNode, key);
    if (!element) return false;
    auto attribute = element.append_attribute("value");
    return attribute && attribute.set_value(value);
}

bool gf_appendStringParameter(pugi::xml_node parametersNode, std::string_view key, std::string_view value) {
    auto element = lf_appendNamed(parametersNode, key);
    return element && gf_appendAttribute(element, "value", value);
}

namespace {

enum class LoadOutcome { read, writtenAnew, unusableKept };

struct LoadResult {
    LoadOutcome outcome = LoadOutcome::read;
    std::optional<std::size_t> salvaged;  // set when a damaged file was replaced
};

LoadResult lf_loadParametersLocked() {
    std::lock_guard lock(parametersFileMutex);
    gf_logUnlessStopping(gf_makeStarBanner(70, 0, true, false, "parameters"));
    const auto path = gf_parametersPath();
    pugi::xml_document document;
    const OpenedFile file = lf_openParametersFile(document, path);
    LoadResult result;
    if (file.state == FileState::salvaged) result.salvaged = file.salvaged;
    if (file.state == FileState::notCopied) {
        lf_closingBanner();
        result.outcome = LoadOutcome::unusableKept;
        return result;
    }
    if (!file.parametersNode) {
        if (file.state == FileState::salvaged) {
            gf_logUnlessStopping(fmt::format("{} cannot be used, creating new with default values:", gf_path2utf8(path)));
        } else {
            gf_logUnlessStopping(fmt::format("{} not found, creating new with default values:", gf_path2utf8(path)));
        }
        lf_saveParameters(true);
        result.outcome = LoadOutcome::writtenAnew;
        return result;
    }

    // Settings read from a damaged file count as read: the user's values stay, the missing ones
    // get their defaults below, and nothing is done as on a first start.
    gf_logUnlessStopping(fmt::format("from '{}'", gf_path2utf8(path)));
    lf_loadBools(document, file.parametersNode);
    for (auto* parameter : intParameters) lf_loadInt(*parameter, document, file.parametersNode);
    for (auto* parameter : comboParameters) lf_loadInt(*parameter, document, file.parametersNode);
    for (auto* parameter : stringParameters) lf_loadText(*parameter, document, file.parametersNode);
    for (auto* parameter : editParameters) lf_loadText(*parameter, document, file.parametersNode);

    lf_saveDocument(document, path);
    lf_closingBanner();
    return result;
}

}  // namespace

bool gf_loadParameters() {
    const LoadResult result = lf_loadParametersLocked();
    lf_showControls();
    if (result.outcome == LoadOutcome::unusableKept) {
        // Every later save of a single key is refused as well, so the user must know.
        gf_setStatusError(fmt::format("{} cannot be used and could not be backed up: settings changes are not saved",
                                      gf_path2utf8(gf_parametersPath())));
    } else if (result.salvaged) {
        lf_reportDamagedFile(*result.salvaged);
    }
    return result.outcome != LoadOutcome::read;
}

ParametersRepair gf_repairParametersFile() {
    std::size_t salvaged = 0;
    ParametersRepair repair = ParametersRepair::leftAsItIs;
    {
        std::lock_guard lock(parametersFileMutex);
        const auto path = gf_parametersPath();
        pugi::xml_document document;
        const OpenedFile file = lf_openParametersFile(document, path);
        if (file.state == FileState::usable || file.state == FileState::missing) return ParametersRepair::nothingToDo;
        if (file.state == FileState::notCopied) return ParametersRepair::leftAsItIs;
        salvaged = file.salvaged;
        std::error_code ec;
        if (file.parametersNode) {
            // A failed write leaves the damaged file for the settings load to try again.
            if (lf_saveDocument(document, path)) repair = ParametersRepair::salvaged;
        } else if (fs::remove(path, ec)) {
            repair = ParametersRepair::removed;
        }
    }
    if (repair != ParametersRepair::leftAsItIs) lf_reportDamagedFile(salvaged);
    return repair;
}

void gf_saveParameters(bool writeDefaults) {
    {
        std::lock_guard lock(parametersFileMutex);
        lf_saveParameters(writeDefaults);
    }
    lf_showControls();
}

bool gf_removeParameter(std::string_view key) {
    std::lock_guard lock(parametersFileMutex);
    const auto path = gf_parametersPath();
    pugi::xml_document document;
    if (!lf_loadFile(document, path)) return false;
    auto parametersNode = lf_parametersNode(document);
    bool removed = false;
    for (auto element = lf_findParameter(document, key); element && parametersNode.remove_child(element);
         element = lf_findParameter(document, key)) {
        removed = true;
    }
    return removed && lf_saveDocument(document, path);
}

namespace {

template <typename Kind, typename TakeFn>
void lf_saveNumberOrFlag(const Kind& parameter, TakeFn take) {
    lf_saveOneKey(
        parameter.name, take, [&parameter] { parameter.logValue(); },
        [](pugi::xml_node element, auto current) { lf_valueAttribute(element).set_value(current); },
        [&parameter](pugi::xml_node parametersNode, auto current) {
            bool appended = false;
            if constexpr (std::is_same_v<decltype(current), bool>) {
                appended = gf_appendBoolParameter(parametersNode, parameter.name, current);
            } else {
                appended = gf_appendIntParameter(parametersNode, parameter.name, current);
            }
            if (!appended) lf_logAppendFailed(parameter.name, current);
        });
}

template <typename TakeFn>
void lf_saveText(const StringParameter& parameter, TakeFn take) {
    lf_saveOneKey(
        parameter.name, take, [&parameter] { parameter.logValue(); },
        [](pugi::xml_node element, const std::string& current) { gf_setAttribute(element, "value", current); },
        [&parameter](pugi::xml_node parametersNode, const std::string& current) {
            if (!gf_appendStringParameter(parametersNode, parameter.name, current)) {
                lf_logAppendFailed(parameter.name, current);
            }
        });
}

}  // namespace

void IntParameter::saveIntParameter() const {
    lf_saveNumberOrFlag(*this, [this] { return value.load(); });
}

void IntParameter::setIntParameter(int32_t newValue) {
    lf_saveNumberOrFlag(*this, [this, newValue] {
        value = newValue;
        return newValue;
    });
}

void BoolParameter::saveBoolParameter() const {
    lf_saveNumberOrFlag(*this, [this] { return value.load(); });
}

void BoolParameter::setBoolParameter(bool newValue) {
    lf_saveNumberOrFlag(*this, [this, newValue] {
        value = newValue;
        return newValue;
    });
}

void StringParameter::saveStringParameter() const {
    lf_saveText(*this, [this] { return value.get(); });
}

void StringParameter::setStringParameter(std::string newText) {
    lf_saveText(*this, [this, &newText] {
        value.set(newText);
        return newText;
    });
}

}  // namespace qdr
