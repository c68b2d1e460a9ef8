/*
 * Gives a test program surroundings of its own: a temporary root made on first use, an environment
 * object that points folders, variables and message boxes into it before the tests and deletes it
 * after them, and the main function that registers that object. The scoped objects change
 * process-wide state in their constructors and undo it in their destructors, so two that touch the
 * same variable or folder must end in reverse order. The file, log and polling helpers work on the
 * real disk and in real time.
 */
#include "tests/support/test_env.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#ifdef _WIN32
#include <windows.h>
#else
#include <unistd.h>
#endif

#include <fmt/format.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <fstream>
#include <random>
#include <sstream>
#include <thread>

#include "core/app_shell.h"
#include "core/log.h"
#include "platform/shell.h"
#ifndef _WIN32
#include "platform/emulation/win32_user.h"
#endif

namespace fs = std::filesystem;
using qdr::platform::KnownFolder;

namespace hmor::test {

namespace {

fs::path makeTempRoot() {
    std::random_device random;
    for (int attempt = 0; attempt < 100; ++attempt) {
        auto root = fs::temp_directory_path() / fmt::format("hmor-test-{:08x}", random());
        std::error_code ec;
        // False means that the name is taken or that the folder could not be made; both lead to
        // another random name, and the loop gives up after 100.
        if (fs::create_directory(root, ec)) return root;
    }
    std::abort();
}

void lf_setEnv(const char* name, const char* value) {
#ifdef _WIN32
    ::_putenv_s(name, value != nullptr ? value : "");
#else
    // Null and empty differ here: an empty value stays set. On Windows _putenv_s removes the
    // variable for either.
    if (value != nullptr) {
        ::setenv(name, value, 1);
    } else {
        ::unsetenv(name);
    }
#endif
}

void lf_messageBoxOnStandardError(std::string_view caption, std::string_view text, qdr::platform::MessageBoxIcon) {
    // The views need not end in a null character, so the precision passes their lengths.
    std::fprintf(stderr, "[%.*s] %.*s\n", static_cast<int>(caption.size()), caption.data(), static_cast<int>(text.size()),
                 text.data());
}

// Points the known folders (HOME and the XDG folders too) and the program folder into the
// temporary root.
class Environment : public ::testing::Environment {
public:
    void SetUp() override {
        const auto& root = tempRoot();
        for (const char* sub : {"home", "config", "data", "runtime", "program/docs"}) fs::create_directories(root / sub);
        lf_setEnv("HOME", (root / "home").string().c_str());
        lf_setEnv("XDG_CONFIG_HOME", (root / "config").string().c_str());
        lf_setEnv("XDG_DATA_HOME", (root / "data").string().c_str());
        lf_setEnv("XDG_RUNTIME_DIR", (root / "runtime").string().c_str());
        qdr::platform::gf_setKnownFolderForTests(KnownFolder::RoamingAppData, root / "config");
        qdr::platform::gf_setKnownFolderForTests(KnownFolder::LocalAppData, root / "data");
        // Needs the folders made above, since changing to a missing folder throws.
        fs::current_path(root / "program");
        qdr::gf_setProgramFolder(root / "program");
        // A message box would wait for a user: its text goes to standard error.
        qdr::platform::gf_setMessageBoxForTests(lf_messageBoxOnStandardError);
#ifndef _WIN32
        // A send to a window whose thread never takes it fails the test program loudly.
        qdr::win32::gf_setSendWatchdog(std::chrono::seconds(20), qdr::win32::gf_abortOnStuckSend);
#endif
    }
    void TearDown() override {
        // The log is closed and the working folder left before the removal, because Windows
        // deletes neither an open file nor a current folder. Errors are ignored here.
        qdr::gf_closeLog();
        std::error_code ec;
        fs::current_path(fs::temp_directory_path(), ec);
        fs::remove_all(tempRoot(), ec);
    }
};

}  // namespace

const fs::path& tempRoot() {
    static const fs::path root = makeTempRoot();
    return root;
}

TempDir::TempDir() {
    static std::atomic<int> counter{0};
    // The shared counter gives t0, t1 and so on, so folders made by several threads at once never
    // collide.
    path_ = tempRoot() / fmt::format("t{}", counter.fetch_add(1));
    fs::create_directories(path_);
}

TempDir::~TempDir() {
    std::error_code ec;
    fs::remove_all(path_, ec);
}

ScopedEnv::ScopedEnv(const char* name, const char* value) : name_(name) {
    // Copied before the change, which may invalidate the pointer getenv gave. The name itself is
    // kept only as a pointer and must outlive the object.
    if (const char* old = std::getenv(name)) old_ = old;
    lf_setEnv(name, value);
}

ScopedEnv::~ScopedEnv() { lf_setEnv(name_, old_ ? old_->c_str() : nullptr); }

ScopedKnownFolder::ScopedKnownFolder(KnownFolder folder, std::optional<fs::path> path)
    : folder_(folder), old_(qdr::platform::SHGetKnownFolderPath(folder)) {
    qdr::platform::gf_setKnownFolderForTests(folder, std::move(path));
}

ScopedKnownFolder::~ScopedKnownFolder() { qdr::platform::gf_setKnownFolderForTests(folder_, old_); }

// The installed handler holds a share of this too, so the list and its mutex last as long as
// either the recorder or the handler.
struct RecordedMessageBoxes::Shared {
    mutable std::mutex mutex;
    std::vector<Box> boxes;
};

RecordedMessageBoxes::RecordedMessageBoxes() : shared_(std::make_shared<Shared>()) {
    qdr::platform::gf_setMessageBoxForTests(
        [shared = shared_](std::string_view caption, std::string_view text, qdr::platform::MessageBoxIcon icon) {
            std::lock_guard lock(shared->mutex);
            shared->boxes.push_back(Box{std::string(caption), std::string(text), icon});
        });
}

// Puts back the standard error handler, not the one found at construction, so recorders must not
// be nested.
RecordedMessageBoxes::~RecordedMessageBoxes() { qdr::platform::gf_setMessageBoxForTests(lf_messageBoxOnStandardError); }

std::vector<RecordedMessageBoxes::Box> RecordedMessageBoxes::boxes() const {
    // The handler may run on another thread, so the list is copied under the lock.
    std::lock_guard lock(shared_->mutex);
    return shared_->boxes;
}

// With the system's own separators, as its folder walks give paths (on Windows HMOR_SOURCE_DIR
// and the relative texts are written with "/").
fs::path fixturePath(std::string_view relative) { return (sourcePath("tests/fixtures") / relative).make_preferred(); }

fs::path sourcePath(std::string_view relative) { return (fs::path(HMOR_SOURCE_DIR) / relative).make_preferred(); }

bool makeFolderLink(const fs::path& target, const fs::path& link) {
#ifdef _WIN32
    constexpr DWORD allowUnprivileged = 0x2;
    if (!::CreateSymbolicLinkW(link.c_str(), target.c_str(), SYMBOLIC_LINK_FLAG_DIRECTORY | allowUnprivileged)) {
        return false;
    }
    // Success of the call is not enough: the link counts only if std::filesystem sees it as one.
    std::error_code ec;
    return fs::is_symlink(link, ec);
#else
    // Throws on failure, where the Windows branch returns false.
    fs::create_directory_symlink(target, link);
    return true;
#endif
}

bool permissionsBind() {
#ifdef _WIN32
    return false;
#else
    return ::geteuid() != 0;
#endif
}

std::string readFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    // A file that cannot be opened gives an empty text, not an error.
    out << in.rdbuf();
    return out.str();
}

void writeFile(const fs::path& path, std::string_view bytes) {
    // A bare file name has no parent, and there is nothing to create for it.
    if (path.has_parent_path()) fs::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

bool eventually(const std::function<bool()>& test, std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!test()) {
        // Checked only after a failed test, so the test runs at least once, and one that holds on
        // a late round still counts.
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

std::string genericSeparators(std::string_view text) {
    std::string out(text);
#ifdef _WIN32
    std::replace(out.begin(), out.end(), '\\', '/');
#endif
    return out;
}

std::string logText() {
    qdr::gf_flushLog();
    return genericSeparators(readFile(qdr::gf_programFolder() / "Log.txt"));
}

void restartLog() {
    // Closed before the removal, as Windows keeps an open file; a missing file is no error.
    qdr::gf_closeLog();
    std::error_code ec;
    fs::remove(qdr::gf_programFolder() / "Log.txt", ec);
    qdr::gf_initLog();
}

}  // namespace hmor::test

// GoogleTest owns the environment and deletes it; its SetUp runs inside RUN_ALL_TESTS, before the
// first test.
int main(int argc, char** argv) {
    ::testing::InitGoogleMock(&argc, argv);
    ::testing::AddGlobalTestEnvironment(new hmor::test::Environment);
    return RUN_ALL_TESTS();
}
