#pragma once
// The settings objects: one global object per user setting (keys in core/settings_keys.h),
// holding its key, default, limits and current value, writing itself into parameters.xml and
// logging itself. Kinds shown in the main window also carry their control's data.
//
// Values are read by every thread: numbers and flags are atomics, texts are copies taken under
// a lock. A change that is to persist is stored at once with the object's single-key save.
#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <pugixml.hpp>

#include "core/guarded.h"

namespace qdr {

// A handle of the window system, opaque to the core (0 = none).
using NativeHandle = std::uintptr_t;

class Parameter {
public:
    explicit Parameter(std::string key) : name(std::move(key)) {}
    virtual ~Parameter() = default;
    Parameter(const Parameter&) = delete;
    Parameter& operator=(const Parameter&) = delete;

    // The key in parameters.xml; a button's caption.
    const std::string name;
};

class IntParameter : public Parameter {
public:
    IntParameter(std::string key, int32_t defaultVal, int32_t minimumVal, int32_t maximumVal)
        : Parameter(std::move(key)),
          defaultValue(defaultVal),
          minimum(minimumVal),
          maximum(maximumVal),
          value(defaultVal) {}

    int32_t clamp(int32_t candidate) const;
    // Appends this key to a "parameters" element (the default or the current value), then logs it.
    void addToXml(pugi::xml_node parametersNode, bool writeDefaults) const;
    void logValue() const;
    // Writes the current value of this one key into parameters.xml.
    void saveIntParameter() const;
    // Stores a new value and writes it, as one step against a load of the file (a choice of
    // the user's is never replaced by the file's older value).
    void setIntParameter(int32_t newValue);

    int32_t defaultValue;
    int32_t minimum;
    int32_t maximum;
    std::atomic<int32_t> value;
};

class BoolParameter : public Parameter {
public:
    BoolParameter(std::string key, bool defaultVal)
        : Parameter(std::move(key)), defaultValue(defaultVal), value(defaultVal) {}

    void addToXml(pugi::xml_node parametersNode, bool writeDefaults) const;
    void logValue() const;
    void saveBoolParameter() const;
    // Stores a new value and writes it, as one step against a load of the file.
    void setBoolParameter(bool newValue);

    bool defaultValue;
    std::atomic<bool> value;
};

class StringParameter : public Parameter {
public:
    enum Secret { secret };
    StringParameter(std::string key, std::string defaultVal)
        : Parameter(std::move(key)), defaultValue(std::move(defaultVal)), value(defaultValue) {}
    // A value that the log shows only as set or empty (a key or password).
    StringParameter(std::string key, std::string defaultVal, Secret)
        : StringParameter(std::move(key), std::move(defaultVal)) {
        hidden = true;
    }

    void addToXml(pugi::xml_node parametersNode, bool writeDefaults) const;
    void logValue() const;
    // The value as the log shows it.
    std::string loggedValue() const;
    // Found: the value read; not found: the default. Logs the value; true when found.
    bool readFromXml(const pugi::xml_document& document);
    void saveStringParameter() const;
    void setStringParameter(std::string newText);

    // Changed only by the settings file code, under its lock (the version written with defaults).
    std::string defaultValue;
    Guarded<std::string> value;
    bool hidden = false;
};

// The window-control part of the kinds that appear in the main window.
class WinControl {
public:
    WinControl(uint16_t id, int32_t top) : controlId(id), y(top) {}

    void enableControl() const;

    const uint16_t controlId;          // child-window id and command id, 0x8003..0x805E
    const int32_t y;                   // top edge in the main window's client area
    NativeHandle hwnd = 0;             // set by the window when it creates the control
    NativeHandle previousWndProc = 0;  // set when the window subclasses an edit box
};

class CheckBoxParameter : public BoolParameter, public WinControl {
public:
    CheckBoxParameter(std::string key, bool defaultVal, uint16_t id, int32_t top)
        : BoolParameter(std::move(key), defaultVal), WinControl(id, top) {}
};

// A drop-down list of numbers; minimum and maximum are the first and last allowed value.
class ComboParameter : public IntParameter, public WinControl {
public:
    ComboParameter(std::string key, int32_t defaultVal, std::vector<int32_t> allowed, uint16_t id, int32_t top);

    const std::vector<int32_t> values;
};

// The drop-down list of fit hours, shown from the half hours kept in MAX_FIT; never stored.
class FloatComboParameter : public Parameter, public WinControl {
public:
    FloatComboParameter(std::string key, float defaultVal, std::vector<float> allowed, uint16_t id, int32_t top);

    const std::vector<float> values;
    const float defaultValue;
    const float minimum;
    const float maximum;
    std::atomic<float> value;
};

class EditParameter : public StringParameter, public WinControl {
public:
    EditParameter(std::string key, std::string defaultVal, uint16_t id, int32_t top)
        : StringParameter(std::move(key), std::move(defaultVal)), WinControl(id, top) {}
};

class StringComboParameter : public EditParameter {
public:
    StringComboParameter(std::string key, std::string defaultVal, std::vector<std::string> allowed, uint16_t id,
                         int32_t top)
        : EditParameter(std::move(key), std::move(defaultVal), id, top), options(std::move(allowed)) {}

    // Position of the current value among the options (byte-for-byte compare); empty when absent.
    std::optional<std::size_t> findCurrentIndex() const;

    const std::vector<std::string> options;
};

// The run-time list of callsigns of the callsign-to-object-id lookup: filled by the AI traffic
// manager, shown by the window; every access takes its lock.
using CallsignList = Guarded<std::vector<std::string>>;

class Callsign2ObjectIdCombo : public EditParameter {
public:
    Callsign2ObjectIdCombo(std::string key, std::shared_ptr<CallsignList> list, uint16_t id, int32_t top)
        : EditParameter(std::move(key), std::string(), id, top), callsigns(std::move(list)) {}

    const std::shared_ptr<CallsignList> callsigns;
};

class ButtonControl : public Parameter, public WinControl {
public:
    ButtonControl(std::string caption, uint16_t id, int32_t top) : Parameter(std::move(caption)), WinControl(id, top) {}
};

// Logs the text unless a stop of the run or of the program is pending (the settings' log rule).
void gf_logUnlessStopping(std::string_view text);

// Shows a value in its control and repaints the options panel; a missing control is logged.
void gf_showIntParameter(const ComboParameter& parameter);
void gf_showStringParameter(const EditParameter& parameter);

}  // namespace qdr
