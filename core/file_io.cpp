#include "core/file_io.h"

#include <fmt/format.h>

#include <algorithm>
#include <atomic>
#include <fstream>
#include <optional>
#include <system_error>

#include "core/encoding.h"
#include "core/log.h"
#include "platform/file_handle.h"

namespace qdr {

namespace fs = std::filesystem;

namespace {

bool lf_writeAll(const fs::path& path, std::string_view text, std::string_view tail) {
    std::ofstream out(path, std::ios::out | std::ios::trunc | std::ios::binary);
    if (!out.is_open()) return false;
    out.write(text.data(), static_cast<std::streamsize>(text.size()));
    out.write(tail.data(), static_cast<std::streamsize>(tail.size()));
    out.close();
    return !out.fail();
}

// A unique temporary name beside the target, so concurrent writers never share one.
fs::path lf_tempNameBeside(const fs::path& path) {
    static std::atomic<unsigned> counter{0};
    auto name = path.parent_path() / ".";
    name += path.filename();
    name += fmt::format(".{}.{}.tmp", platform::gf_processId(), counter.fetch_add(1));
    return name;
}

// "0" inserted before the last '.' of a text; empty when there is no dot.
template <typename Char>
std::basic_string<Char> lf_insertBackupMark(std::basic_string_view<Char> text) {
    const auto dot = text.rfind(Char('.'));
    if (dot == std::basic_string_view<Char>::npos) return {};
    std::basic_string<Char> name(text.substr(0, dot));
    name += Char('0');
    name += text.substr(dot);
    return name;
}

// The backup name built on the path's own text, so that no character is lost on the way.
fs::path lf_backupPath(const fs::path& path) {
    return fs::path(lf_insertBackupMark(std::basic_string_view<fs::path::value_type>(path.native())));
}

bool lf_allDigits(std::string_view text) {
    return !text.empty() && text.size() <= 10 &&
           std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// The process id in a name made by lf_tempNameBeside (".NAME.PID.N.tmp"); empty for any other name.
std::optional<uint64_t> lf_tempFileOwner(std::string_view name) {
    constexpr std::string_view suffix = ".tmp";
    if (!name.starts_with('.') || !name.ends_with(suffix)) return std::nullopt;
    name = name.substr(1, name.size() - 1 - suffix.size());
    const auto counterDot = name.rfind('.');
    if (counterDot == std::string_view::npos || !lf_allDigits(name.substr(counterDot + 1))) return std::nullopt;
    name = name.substr(0, counterDot);
    const auto ownerDot = name.rfind('.');
    if (ownerDot == std::string_view::npos || ownerDot == 0 || !lf_allDigits(name.substr(ownerDot + 1))) {
        return std::nullopt;
    }
    return std::stoull(std::string(name.substr(ownerDot + 1)));
}

bool lf_writeAndSync(const fs::path& path, std::string_view bytes, std::string* error, DiskSync sync) {
    std::error_code ec;
    fs::remove(path, ec);  // a stale temporary file of an earlier run
    auto file = platform::FileHandle::createNew(path, false, ec);
    if (!ec) file.writeAll(bytes.data(), bytes.size(), ec);
    if (!ec && sync == DiskSync::eachFile) file.sync(ec);
    if (!ec) file.close(ec);
    if (ec && error) *error = ec.message();
    return !ec;
}

// Copies `from` over `to` through a temporary file, so an interrupted copy never leaves
// a half-written generation behind. A missing `from` is nothing to do.
bool lf_copyStep(const fs::path& from, const fs::path& to) {
    std::error_code ec;
    const auto status = fs::status(from, ec);
    if (ec && ec != std::errc::no_such_file_or_directory) {
        gf_logWarning(fmt::format("exists({}): {}", gf_path2utf8(from), ec.message()));
        return false;
    }
    if (!fs::exists(status)) return true;
    const auto temp = lf_tempNameBeside(to);
    fs::copy_file(from, temp, fs::copy_options::overwrite_existing, ec);
    if (!ec) platform::gf_renameOver(temp, to, ec);
    if (ec) {
        std::error_code ignored;
        fs::remove(temp, ignored);
        gf_logWarning(fmt::format("copy {} -> {} failed: {}", gf_path2utf8(from), gf_path2utf8(to), ec.message()));
        return false;
    }
    return true;
}

}  // namespace

bool gf_writeString2File(std::string_view text, const fs::path& path, bool newline) {
    return lf_writeAll(path, text, newline ? "\n" : "");
}

bool gf_writeLines2File(const std::vector<std::string>& lines, const fs::path& path) {
    std::ofstream out(path, std::ios::out | std::ios::trunc | std::ios::binary);
    if (!out.is_open()) return false;
    for (const auto& line : lines) out << line << '\n';
    out.close();
    return !out.fail();
}

bool gf_replaceFileAtomically(const fs::path& path, std::string_view bytes, std::string* error, DiskSync sync) {
    const auto temp = lf_tempNameBeside(path);
    if (!lf_writeAndSync(temp, bytes, error, sync)) {
        std::error_code ignored;
        fs::remove(temp, ignored);
        return false;
    }
    std::error_code ec;
    platform::gf_renameOver(temp, path, ec);
    if (ec) {
        if (error) *error = ec.message();
        fs::remove(temp, ec);
        return false;
    }
    return true;
}

bool gf_syncFilesToDisk(const fs::path& folder, std::string* error) {
    std::error_code ec;
    platform::gf_syncFileSystemOf(folder, ec);
    if (ec && error) *error = ec.message();
    return !ec;
}

std::size_t gf_removeStaleTempFiles(const fs::path& folder, bool recursive) {
    const uint64_t self = platform::gf_processId();
    std::size_t removed = 0;
    const auto removeIfStale = [&](const fs::directory_entry& entry) {
        std::error_code ec;
        if (!entry.is_regular_file(ec)) return;
        const auto owner = lf_tempFileOwner(gf_path2utf8(entry.path().filename()));
        // Only one instance runs: a temporary file of another process is nobody's; those of
        // this process may be in the middle of a write.
        if (!owner || *owner == self || !fs::remove(entry.path(), ec)) return;
        gf_log(fmt::format("Removed a stale temporary file: {}", gf_path2utf8(entry.path())));
        ++removed;
    };
    std::error_code ec;
    if (recursive) {
        for (fs::recursive_directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
            removeIfStale(*it);
        }
    } else {
        for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) removeIfStale(*it);
    }
    return removed;
}

std::string gf_backupName(std::string_view pathText) { return lf_insertBackupMark(pathText); }

bool gf_save1GenerationOf(const fs::path& path) {
    const auto gen0 = lf_backupPath(path);
    if (gen0.empty()) {
        gf_logWarning(fmt::format("gf_save1GenerationOf: no dot in filename: {}", gf_path2utf8(path)));
        return false;
    }
    return lf_copyStep(path, gen0);
}

bool gf_saveUpto3GenerationsOf(const fs::path& path) {
    const auto gen0 = lf_backupPath(path);
    if (gen0.empty()) {
        gf_logWarning(fmt::format("gf_saveUpto3GenerationsOf: no dot in filename: {}", gf_path2utf8(path)));
        return false;
    }
    const auto gen00 = lf_backupPath(gen0);
    const auto gen000 = lf_backupPath(gen00);
    // Oldest first, so no generation is overwritten before it has moved on. Every step runs
    // even after a failed one: the caller overwrites the file itself next, so its copy in
    // gen0 matters most, and a failed step can only cost an older generation.
    const bool oldestMoved = lf_copyStep(gen00, gen000);
    const bool middleMoved = lf_copyStep(gen0, gen00);
    const bool currentSaved = lf_copyStep(path, gen0);
    return oldestMoved && middleMoved && currentSaved;
}

}  // namespace qdr
