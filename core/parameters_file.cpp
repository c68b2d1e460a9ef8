#include "core/parameters_file.h"

#include <fmt/format.h>

#include <mutex>
#include <system_error>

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
    for (const auto* parameter : boolParameters) gf_setCheckBox(parameter->controlId, parameter->value.load());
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

// Writes one key's current value into parameters.xml in place. `logValue` logs the key,
// `setValue` sets the "value" attribute of an existing element, `append` appends a new one.
template <typename LogFn, typename SetFn, typename AppendFn>
void lf_saveOneKey(std::string_view key, LogFn logValue, SetFn setValue, AppendFn append) {
    std::lock_guard lock(parametersFileMutex);
    const auto path = gf_parametersPath();
    pugi::xml_document document;
    const auto loaded = lf_loadFile(document, path);
    auto parametersNode = loaded ? lf_parametersNode(document) : pugi::xml_node();
    if (!parametersNode) {
        // Never write a file that holds only this key: keep what cannot be used, then write
        // every setting with its current value (this key's new value among them).
        if (lf_fileExists(path) && !lf_keepUnusableFile(path, lf_whyUnusable(loaded))) return;
        lf_saveParameters(false);
        return;
    }
    const bool hasRoot = !document.child("root").empty();

    bool matched = false;
    for (auto element : parametersNode.children("parameter")) {
        if (std::string_view(element.attribute("name").value()) == key) {
            setValue(element);
            matched = true;
        }
    }
    if (!matched) append(parametersNode);
    logValue();
    if (hasRoot) {
        lf_saveDocument(document, path);
    } else {
        lf_placeRootAround(document, path);
    }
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

LoadOutcome lf_loadParametersLocked() {
    std::lock_guard lock(parametersFileMutex);
    gf_logUnlessStopping(gf_makeStarBanner(70, 0, true, false, "parameters"));
    const auto path = gf_parametersPath();
    pugi::xml_document document;
    const auto loaded = lf_loadFile(document, path);
    const auto parametersNode = loaded ? lf_parametersNode(document) : pugi::xml_node();
    if (!parametersNode) {
        if (lf_fileExists(path)) {
            if (!lf_keepUnusableFile(path, lf_whyUnusable(loaded))) {
                lf_closingBanner();
                return LoadOutcome::unusableKept;
            }
            gf_logUnlessStopping(fmt::format("{} cannot be used, creating new with default values:", gf_path2utf8(path)));
        } else {
            gf_logUnlessStopping(fmt::format("{} not found, creating new with default values:", gf_path2utf8(path)));
        }
        lf_saveParameters(true);
        return LoadOutcome::writtenAnew;
    }

    gf_logUnlessStopping(fmt::format("from '{}'", gf_path2utf8(path)));
    lf_loadBools(document, parametersNode);
    for (auto* parameter : intParameters) lf_loadInt(*parameter, document, parametersNode);
    for (auto* parameter : comboParameters) lf_loadInt(*parameter, document, parametersNode);
    for (auto* parameter : stringParameters) lf_loadText(*parameter, document, parametersNode);
    for (auto* parameter : editParameters) lf_loadText(*parameter, document, parametersNode);

    lf_saveDocument(document, path);
    lf_closingBanner();
    return LoadOutcome::read;
}

}  // namespace

bool gf_loadParameters() {
    const LoadOutcome outcome = lf_loadParametersLocked();
    lf_showControls();
    if (outcome == LoadOutcome::unusableKept) {
        // Every later save of a single key is refused as well, so the user must know.
        gf_setStatusError(fmt::format("{} cannot be used and could not be backed up: settings changes are not saved",
                                      gf_path2utf8(gf_parametersPath())));
    }
    return outcome != LoadOutcome::read;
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

void IntParameter::saveIntParameter() const {
    const int32_t current = value.load();
    lf_saveOneKey(
        name, [this] { logValue(); },
        [current](pugi::xml_node element) { lf_valueAttribute(element).set_value(current); },
        [this, current](pugi::xml_node parametersNode) {
            if (!gf_appendIntParameter(parametersNode, name, current)) lf_logAppendFailed(name, current);
        });
}

void BoolParameter::saveBoolParameter() const {
    const bool current = value.load();
    lf_saveOneKey(
        name, [this] { logValue(); },
        [current](pugi::xml_node element) { lf_valueAttribute(element).set_value(current); },
        [this, current](pugi::xml_node parametersNode) {
            if (!gf_appendBoolParameter(parametersNode, name, current)) lf_logAppendFailed(name, current);
        });
}

void StringParameter::saveStringParameter() const {
    const std::string current = value.get();
    lf_saveOneKey(
        name, [this] { logValue(); },
        [&current](pugi::xml_node element) { gf_setAttribute(element, "value", current); },
        [this, &current](pugi::xml_node parametersNode) {
            if (!gf_appendStringParameter(parametersNode, name, current)) lf_logAppendFailed(name, current);
        });
}

}  // namespace qdr
