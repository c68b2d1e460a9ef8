#pragma once
// Test surroundings: every test program runs in a temporary program folder with its own
// known folders (and XDG folders), so no test touches the user's real folders or the
// repository's tree.
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/window_port.h"
#include "platform/known_folders.h"
#include "platform/shell.h"

namespace hmor::test {

// The temporary root of this test program (removed when it ends).
const std::filesystem::path& tempRoot();

// A fresh, empty folder below the temporary root, removed with the object.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path operator/(std::string_view name) const { return path_ / name; }

private:
    std::filesystem::path path_;
};

// Sets an environment variable for the scope of the object (a null value unsets it), then
// puts back what was there before.
class ScopedEnv {
public:
    ScopedEnv(const char* name, const char* value);
    ScopedEnv(const char* name, const std::string& value) : ScopedEnv(name, value.c_str()) {}
    ~ScopedEnv();
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    const char* name_;
    std::optional<std::string> old_;
};

// Puts a folder of the test's own (empty: one that cannot be found) in place of a known folder
// for the scope of the object, then puts back the one before.
class ScopedKnownFolder {
public:
    ScopedKnownFolder(qdr::platform::KnownFolder folder, std::optional<std::filesystem::path> path);
    ~ScopedKnownFolder();
    ScopedKnownFolder(const ScopedKnownFolder&) = delete;
    ScopedKnownFolder& operator=(const ScopedKnownFolder&) = delete;

private:
    qdr::platform::KnownFolder folder_;
    std::optional<std::filesystem::path> old_;
};

// Records the message boxes shown while the object lives (no box would wait for a user in a
// test); afterwards they go to standard error again, as in every test.
class RecordedMessageBoxes {
public:
    struct Box {
        std::string caption;
        std::string text;
        qdr::platform::MessageBoxIcon icon;
    };
    RecordedMessageBoxes();
    ~RecordedMessageBoxes();
    RecordedMessageBoxes(const RecordedMessageBoxes&) = delete;
    RecordedMessageBoxes& operator=(const RecordedMessageBoxes&) = delete;
    std::vector<Box> boxes() const;

private:
    struct Shared;
    std::shared_ptr<Shared> shared_;
};

// Test data kept in the repository (tests/fixtures/...).
std::filesystem::path fixturePath(std::string_view relative);
// Any file of the repository, e.g. the sample world's data in tools/sample_world.
std::filesystem::path sourcePath(std::string_view relative);

// Whether rights taken away with std::filesystem::permissions bind this process: not for root,
// and not on Windows, where they only set a file's read-only attribute.
bool permissionsBind();

// Makes `link` a link to the folder `target` (which need not exist); false when this system
// cannot make one here (std::filesystem has no links on Windows, and Wine keeps them only for
// itself).
bool makeFolderLink(const std::filesystem::path& target, const std::filesystem::path& link);

std::string readFile(const std::filesystem::path& path);
void writeFile(const std::filesystem::path& path, std::string_view bytes);

// Polls `test` in real time until it holds; false when it still fails after `limit`.
bool eventually(const std::function<bool()>& test, std::chrono::milliseconds limit = std::chrono::seconds(30));

// Windows writes paths with '\\' between the parts: this gives such a text with '/' instead
// (unchanged elsewhere), so one expected text serves both systems.
std::string genericSeparators(std::string_view text);

// The log of the test program, read back whole (Log.txt in the program folder), with paths as
// genericSeparators gives them.
std::string logText();
// Restarts Log.txt in the program folder, so a test sees only its own lines.
void restartLog();

// Records what the subsystems asked of the main window.
class RecordingWindow : public qdr::WindowPort {
public:
    void postStatusRepaint() override { ++repaints; }
    void invalidateArea(const qdr::ScreenRect& area, bool erase) override { invalidated.push_back({area, erase}); }
    void invalidateWindow(bool erase) override { invalidated.push_back({{-1, -1, -1, -1}, erase}); }
    void setCheckBox(uint16_t controlId, bool checked) override { checks.push_back({controlId, checked}); }
    void enableControl(uint16_t controlId, bool enabled) override { enables.push_back({controlId, enabled}); }
    bool showControlText(uint16_t controlId, std::string_view text) override {
        shown.push_back({controlId, std::string(text)});
        return true;
    }
    // The state of the last enable or disable of the control; enabled when there was none.
    bool isControlEnabled(uint16_t controlId) override {
        for (auto it = enables.rbegin(); it != enables.rend(); ++it) {
            if (it->id == controlId) return it->on;
        }
        return true;
    }

    struct Area {
        qdr::ScreenRect rect;
        bool erase;
    };
    struct Flag {
        uint16_t id;
        bool on;
    };
    struct Text {
        uint16_t id;
        std::string text;
    };
    int repaints = 0;
    std::vector<Area> invalidated;
    std::vector<Flag> checks;
    std::vector<Flag> enables;
    std::vector<Text> shown;
};

}  // namespace hmor::test
