/*
 * Writes parameters to XML, reads text parameters back, logs values and shows some of them in
 * window controls. The addToXml methods here append the current value or the default, log a failed
 * append, and then log the current value. Value lines go through gf_logUnlessStopping, which drops
 * them once a stop is pending.
 */
#include "core/parameters.h"

#include <fmt/format.h>

#include <algorithm>

#include "core/app_shell.h"
#include "core/log.h"
#include "core/parameters_file.h"
#include "core/window_port.h"

namespace qdr {

namespace {

void lf_logAppendFailed(std::string_view key, std::string_view shownValue) {
    gf_logUnlessStopping(fmt::format("{}adding xml parameter {} with {} failed!", "===> ", key, shownValue));
}

void lf_logMissingControl(uint16_t controlId) {
    // Without an installed window there is no control to miss.
    if (gf_windowPort()) gf_log(fmt::format("GetDlgItem failed for ID {}", controlId));
}

}  // namespace

void gf_logUnlessStopping(std::string_view text) {
    if (!gf_stopPending()) gf_log(text);
}

int32_t IntParameter::clamp(int32_t candidate) const {
    // std::clamp is undefined when the upper bound is below the lower. The max() collapses such a
    // range: minimum 10 and maximum 5 give 10 for any candidate.
    return std::clamp(candidate, minimum, std::max(minimum, maximum));
}

void IntParameter::addToXml(pugi::xml_node parametersNode, bool writeDefaults) const {
    const int32_t shown = value.load();
    // With writeDefaults, a default of 5 and a value of 8, the XML gets 5 while the log still
    // shows 8.
    if (!gf_appendIntParameter(parametersNode, name, writeDefaults ? defaultValue : shown)) {
        lf_logAppendFailed(name, std::to_string(shown));
    }
    logValue();
}

void IntParameter::logValue() const { gf_logUnlessStopping(fmt::format("{}={}", name, value.load())); }

void BoolParameter::addToXml(pugi::xml_node parametersNode, bool writeDefaults) const {
    const bool shown = value.load();
    if (!gf_appendBoolParameter(parametersNode, name, writeDefaults ? defaultValue : shown)) {
        lf_logAppendFailed(name, shown ? "true" : "false");
    }
    logValue();
}

void BoolParameter::logValue() const { gf_logUnlessStopping(fmt::format("{}={}", name, value.load())); }

void StringParameter::addToXml(pugi::xml_node parametersNode, bool writeDefaults) const {
    // A hidden value goes into the XML as it is; only the log lines mask it.
    if (!gf_appendStringParameter(parametersNode, name, writeDefaults ? defaultValue : value.get())) {
        lf_logAppendFailed(name, loggedValue());
    }
    logValue();
}

std::string StringParameter::loggedValue() const {
    std::string shown = value.get();
    // An empty hidden value is logged as empty, so the log still tells set from unset.
    return hidden && !shown.empty() ? std::string("(set, not shown)") : shown;
}

void StringParameter::logValue() const { gf_logUnlessStopping(fmt::format("{}=\"{}\"", name, loggedValue())); }

bool StringParameter::readFromXml(const pugi::xml_document& document) {
    auto found = gf_readStringParameter(document, name);
    // A missing entry resets the value to the default. Moving the string out leaves the optional
    // engaged, so the has_value() below still reports whether it was found.
    value.set(found ? std::move(*found) : defaultValue);
    logValue();
    return found.has_value();
}

void WinControl::enableControl() const { gf_enableControl(controlId, true); }

// Only the ends of the list set the range, so it should be ascending: {5, 10, 30} gives 5 to 30,
// and clamp(7) stays 7 although it is not in the list. The bases are built before the list is
// moved into values.
ComboParameter::ComboParameter(std::string key, int32_t defaultVal, std::vector<int32_t> allowed, uint16_t id,
                               int32_t top)
    : IntParameter(std::move(key), defaultVal, allowed.empty() ? defaultVal : allowed.front(),
                   allowed.empty() ? defaultVal : allowed.back()),
      WinControl(id, top),
      values(std::move(allowed)) {}

// The range is read from values because allowed has already been moved from; values must therefore
// stay declared before minimum and maximum.
FloatComboParameter::FloatComboParameter(std::string key, float defaultVal, std::vector<float> allowed, uint16_t id,
                                         int32_t top)
    : Parameter(std::move(key)),
      WinControl(id, top),
      values(std::move(allowed)),
      defaultValue(defaultVal),
      minimum(values.empty() ? defaultVal : values.front()),
      maximum(values.empty() ? defaultVal : values.back()),
      value(defaultVal) {}

// Gives the first match, or nothing when the current text is not among the options.
std::optional<std::size_t> StringComboParameter::findCurrentIndex() const {
    const auto current = value.get();
    const auto it = std::find(options.begin(), options.end(), current);
    if (it == options.end()) return std::nullopt;
    return static_cast<std::size_t>(it - options.begin());
}

// The options area is invalidated even when the control was not found.
void gf_showIntParameter(const ComboParameter& parameter) {
    if (!gf_showControlText(parameter.controlId, std::to_string(parameter.value.load()))) {
        lf_logMissingControl(parameter.controlId);
    }
    gf_invalidateArea(optionsArea, false);
}

void gf_showStringParameter(const EditParameter& parameter) {
    if (!gf_showControlText(parameter.controlId, parameter.value.get())) lf_logMissingControl(parameter.controlId);
    gf_invalidateArea(optionsArea, false);
}

}  // namespace qdr
