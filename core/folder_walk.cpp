#include "core/folder_walk.h"

#include <fmt/format.h>

#include <algorithm>
#include <unordered_set>
#include <utility>
#include <vector>

#include "core/encoding.h"
#include "core/log.h"

namespace fs = std::filesystem;

namespace qdr {

namespace {

std::function<std::error_code(const fs::path&)> folderOpenCheck;

// The real path of the folder an entry leads to; empty for an entry that is no folder. A plain
// folder's real path is its parent's followed by its name, so only links cost a look-up. `ec`
// is set when the folder cannot be examined (gone since it was listed, say).
fs::path lf_realFolder(const fs::directory_entry& entry, const fs::path& parentReal, std::error_code& ec) {
    // A link whose target is missing is no folder: it is a gap, or the visitor's business.
    std::error_code targetError;
    if (!entry.is_directory(targetError) || targetError) return {};
    const auto type = entry.symlink_status(ec).type();
    if (ec) return {};
    if (type == fs::file_type::directory) return parentReal / entry.path().filename();
    return fs::canonical(entry.path(), ec);  // a link or junction
}

bool lf_isRefusal(const std::error_code& ec) {
    return ec == std::errc::permission_denied || ec == std::errc::operation_not_permitted;
}

// Opens a folder for listing. A refusal is a gap (`gap` set, no error); any other error is
// the walk's.
fs::directory_iterator lf_open(const fs::path& folder, bool& gap, std::error_code& ec) {
    gap = false;
    if (folderOpenCheck) ec = folderOpenCheck(folder);
    fs::directory_iterator it;
    if (!ec) it = fs::directory_iterator(folder, ec);
    if (ec && lf_isRefusal(ec)) gap = true;
    return it;
}

FolderWalkResult lf_failed(const fs::path& where, const std::error_code& ec) {
    return {WalkEnd::failed, fmt::format("{}: {}", gf_pathText(where), ec.message())};
}

void lf_reportGap(const FolderWalk& walk, fs::path entry, WalkGapKind kind, std::string why) {
    if (walk.onGap) walk.onGap(WalkGap{std::move(entry), kind, std::move(why)});
}

// As gf_isUnreachableLink, but plain files and folders are told by the listing alone.
bool lf_isUnreachableEntry(const fs::directory_entry& entry) {
    std::error_code ec;
    const auto own = entry.symlink_status(ec).type();
    if (!ec && (own == fs::file_type::regular || own == fs::file_type::directory)) return false;
    return gf_isUnreachableLink(entry.path());
}

std::string lf_linkTarget(const fs::path& link) {
    std::error_code ec;
    const auto target = fs::read_symlink(link, ec);
    return ec ? std::string("a folder") : gf_pathText(target);
}

// The folders being read, each with its real path, and the real folders the walk has entered.
class WalkState {
public:
    explicit WalkState(const FolderWalk& walk) : walk_(walk) {}

    // Opens the root; false with `result` set when there is nothing more to walk.
    bool start(const fs::path& root, FolderWalkResult& result) {
        if (gf_isUnreachableLink(root)) {
            lf_reportGap(walk_, root, WalkGapKind::unreachableLink, lf_linkTarget(root));
            return false;
        }
        std::error_code ec;
        auto real = fs::canonical(root, ec);
        if (ec) {
            result = lf_failed(root, ec);
            return false;
        }
        return enter(root, std::move(real), result);
    }

    bool done() const { return levels_.empty(); }

    // The next entry of the deepest open folder; false when that folder is at its end (it is
    // closed then).
    bool next(fs::directory_entry& entry) {
        auto& top = levels_.back();
        if (top.it == fs::directory_iterator()) {
            levels_.pop_back();
            return false;
        }
        entry = *top.it;
        return true;
    }

    // Moves past the entry just visited and enters it when `descend` and it is a folder the walk
    // has not entered yet. False with `result` set when the walk ends at an error.
    bool advance(const fs::directory_entry& entry, bool descend, FolderWalkResult& result) {
        auto& top = levels_.back();
        fs::path real;
        std::error_code ec;
        if (descend) {
            real = lf_realFolder(entry, top.real, ec);
            if (ec) {
                result = lf_failed(entry.path(), ec);
                return false;
            }
            if (real.empty() && lf_isUnreachableEntry(entry)) {
                lf_reportGap(walk_, entry.path(), WalkGapKind::unreachableLink, lf_linkTarget(entry.path()));
            }
        }
        top.it.increment(ec);
        if (ec) {
            result = lf_failed(entry.path(), ec);
            return false;
        }
        if (real.empty() || !firstVisit(entry.path(), real)) return true;
        return enter(entry.path(), std::move(real), result);
    }

private:
    struct Level {
        fs::directory_iterator it;
        fs::path real;
    };

    bool enter(const fs::path& folder, fs::path real, FolderWalkResult& result) {
        bool gap = false;
        std::error_code ec;
        auto it = lf_open(folder, gap, ec);
        if (gap) {
            lf_reportGap(walk_, folder, WalkGapKind::unreadableFolder, ec.message());
            return true;
        }
        if (ec) {
            result = lf_failed(folder, ec);
            return false;
        }
        entered_.insert(real.native());
        levels_.push_back({std::move(it), std::move(real)});
        return true;
    }

    // Whether the walk has not entered the real folder yet; a second way in is logged.
    bool firstVisit(const fs::path& entry, const fs::path& real) {
        if (!entered_.contains(real.native())) return true;
        gf_logWarning(fmt::format("{} leads to {}, which this walk has entered already (a loop of links?): "
                                  "not entered again",
                                  gf_pathText(entry), gf_pathText(real)));
        if (walk_.onLoop) walk_.onLoop(entry, real);
        return false;
    }

    const FolderWalk& walk_;
    std::unordered_set<fs::path::string_type> entered_;
    std::vector<Level> levels_;
};

}  // namespace

FolderWalkResult gf_walkFolderTree(const fs::path& root, const FolderWalk& walk) {
    FolderWalkResult result;
    WalkState state(walk);
    if (!state.start(root, result)) return result;
    fs::directory_entry entry;
    while (!state.done()) {
        if (!state.next(entry)) continue;
        if (walk.stop && walk.stop()) return {WalkEnd::stopped, {}};
        const auto step = walk.visit(entry);
        if (step == WalkStep::stop) return {WalkEnd::stopped, {}};
        if (!state.advance(entry, step == WalkStep::goOn, result)) return result;
    }
    return result;
}

bool gf_isUnreachableLink(const fs::path& path) {
    std::error_code ec;
    const auto own = fs::symlink_status(path, ec).type();
    if (ec || own == fs::file_type::regular || own == fs::file_type::directory || own == fs::file_type::not_found) {
        return false;
    }
    const auto target = fs::status(path, ec);
    return ec || !fs::exists(target);
}

std::optional<WalkGap> gf_unreachableLinkOnWay(const fs::path& path) {
    fs::path way;
    for (const auto& step : path) {
        way /= step;
        if (gf_isUnreachableLink(way)) return WalkGap{way, WalkGapKind::unreachableLink, lf_linkTarget(way)};
        std::error_code ec;
        if (fs::symlink_status(way, ec).type() == fs::file_type::not_found) return std::nullopt;
    }
    return std::nullopt;
}

bool gf_gapHidesPackage(const WalkGap& gap, std::optional<bool> foundBelow) {
    return gap.kind == WalkGapKind::unreadableFolder || foundBelow.value_or(true);
}

std::string gf_gapMessage(const WalkGap& gap, bool hidesPackage, std::string_view kept) {
    const auto entry = gf_pathText(gap.entry);
    if (!hidesPackage) {
        return fmt::format("{} is a link to {}, which cannot be reached; nothing of the last scan came from it: passed by",
                           entry, gap.why);
    }
    const auto what = gap.kind == WalkGapKind::unreadableFolder
                          ? fmt::format("{} cannot be read ({})", entry, gap.why)
                          : fmt::format("{} is a link to {}, which cannot be reached", entry, gap.why);
    return fmt::format("{}: {} of its last scan stay, and the scan runs again at the next start", what, kept);
}

std::string gf_walkKey(const fs::path& path) {
    auto text = gf_pathText(path);
    if constexpr (fs::path::preferred_separator != '/') {
        std::replace(text.begin(), text.end(), static_cast<char>(fs::path::preferred_separator), '/');
    }
    return text;
}

bool gf_keyIsBelow(std::string_view key, std::string_view entry) {
    return key.size() > entry.size() && key.starts_with(entry) && (entry.ends_with('/') || key[entry.size()] == '/');
}

bool gf_keyIsWithin(std::string_view key, std::string_view entry) { return key == entry || gf_keyIsBelow(key, entry); }

void gf_setFolderOpenCheckForTests(std::function<std::error_code(const fs::path&)> check) {
    folderOpenCheck = std::move(check);
}

}  // namespace qdr
