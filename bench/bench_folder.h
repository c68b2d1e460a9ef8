#pragma once
// A working folder of its own for a benchmark: the current folder, HOME and the XDG folders
// point into a temporary folder (so settings saved meanwhile never reach the user's home), and
// the log is open there as in the program. Everything is removed with the object.
#include <stdlib.h>

#include <filesystem>
#include <string>

#include "core/app_shell.h"
#include "core/log.h"

namespace hmor::bench {

class BenchFolder {
public:
    BenchFolder() {
        std::string pattern = (std::filesystem::temp_directory_path() / "hmor-bench-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr) std::abort();
        path_ = pattern;
        previous_ = std::filesystem::current_path();
        std::filesystem::current_path(path_);
        for (const char* name : {"HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME"}) {
            ::setenv(name, path_.c_str(), 1);
        }
        qdr::gf_initLogIn(path_);
    }
    ~BenchFolder() {
        qdr::gf_closeLog();
        std::error_code ec;
        std::filesystem::current_path(previous_, ec);
        std::filesystem::remove_all(path_, ec);
    }
    BenchFolder(const BenchFolder&) = delete;
    BenchFolder& operator=(const BenchFolder&) = delete;
    const std::filesystem::path& path() const { return path_; }
    // Makes the sub-folder "program" the program folder and the current folder, with the log
    // there, as where the program runs; the rest of the folder stays free for its inputs.
    std::filesystem::path enterProgramFolder() const {
        const std::filesystem::path program = path_ / "program";
        std::filesystem::create_directories(program);
        std::filesystem::current_path(program);
        qdr::gf_setProgramFolder(program);
        qdr::gf_initLogIn(program);
        return program;
    }

private:
    std::filesystem::path path_;
    std::filesystem::path previous_;
};

}  // namespace hmor::bench
