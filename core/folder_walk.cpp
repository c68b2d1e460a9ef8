#include "core/folder_walk.h"

#include <fmt/format.h>

#include <unordered_set>
#include <vector>

#include "core/encoding.h"
#include "core/log.h"

namespace fs = std::filesystem;

namespace qdr {

namespace {

std::string lf_pathText(const fs::path& path) {
    try {
        return gf_path2utf8(path);
    } catch (const std::exception&) {
        return gf_ansiToUtf8(path.string());
    }
}

// The real path of the folder an entry leads to; empty for an entry that is no folder. A plain
// folder's real path is its parent's followed by its name, so only links cost a look-up. `ec`
// is set when the folder cannot be examined (gone since it was listed, say).
fs::path lf_realFolder(const fs::directory_entry& entry, const fs::path& parentReal, std::error_code& ec) {
    // A link whose target is missing is no folder: that is the visitor's business.
    std::error_code targetError;
    if (!entry.is_directory(targetError) || targetError) return {};
    const auto type = entry.symlink_status(ec).type();
    if (ec) return {};
    if (type == fs::file_type::directory) return parentReal / entry.path().filename();
    return fs::canonical(entry.path(), ec);  // a link or junction
}

// The real folders the walk has entered.
class EnteredFolders {
public:
    // False when the root cannot be resolved.
    bool start(const fs::path& root, std::error_code& ec) {
        auto real = fs::canonical(root, ec);
        if (ec) return false;
        entered_.insert(real.native());
        realAtDepth_.assign(1, std::move(real));
        return true;
    }

    // Decides whether the iterator enters the entry: only a folder that it has not entered yet.
    // `ec` is set when the entry or a link's target cannot be resolved.
    void decide(fs::recursive_directory_iterator& it, const FolderWalk& walk, std::error_code& ec) {
        const fs::directory_entry& entry = *it;
        const auto depth = static_cast<std::size_t>(it.depth());
        auto real = lf_realFolder(entry, realAtDepth_[depth], ec);
        if (real.empty()) {
            // Whatever the iterator would make of it, the walk enters no folder it has not looked up.
            it.disable_recursion_pending();
            return;
        }
        if (!entered_.insert(real.native()).second) {
            it.disable_recursion_pending();
            gf_logWarning(fmt::format("{} leads to {}, which this walk has entered already (a loop of links?): "
                                      "not entered again",
                                      lf_pathText(entry.path()), lf_pathText(real)));
            if (walk.onLoop) walk.onLoop(entry.path(), real);
            return;
        }
        realAtDepth_.resize(depth + 1);
        realAtDepth_.push_back(std::move(real));
    }

private:
    std::unordered_set<fs::path::string_type> entered_;
    std::vector<fs::path> realAtDepth_;  // the real path of the folder being read at each depth
};

FolderWalkResult lf_failed(const fs::path& where, const std::error_code& ec) {
    return {WalkEnd::failed, fmt::format("{}: {}", lf_pathText(where), ec.message())};
}

}  // namespace

FolderWalkResult gf_walkFolderTree(const fs::path& root, const FolderWalk& walk) {
    std::error_code ec;
    EnteredFolders entered;
    if (!entered.start(root, ec)) return lf_failed(root, ec);
    fs::recursive_directory_iterator it(
        root, fs::directory_options::follow_directory_symlink | fs::directory_options::skip_permission_denied, ec);
    if (ec) return lf_failed(root, ec);
    fs::path last = root;  // the entry before the step, named when the step fails
    for (; !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
        if (walk.stop && walk.stop()) return {WalkEnd::stopped, {}};
        last = it->path();
        const auto step = walk.visit(*it);
        if (step == WalkStep::stop) return {WalkEnd::stopped, {}};
        if (step == WalkStep::skipFolder) {
            it.disable_recursion_pending();
            continue;
        }
        entered.decide(it, walk, ec);
        if (ec) return lf_failed(last, ec);
    }
    if (ec) return lf_failed(last, ec);
    return {};
}

}  // namespace qdr
