#pragma once
// The walk through a package folder tree that the livery and airport scans share. It follows
// linked folders (packages are often links or junctions to folders elsewhere) but enters each
// real folder once: a link to a folder the walk has entered already (a loop back up the tree,
// or a second link to the same package) is logged once and not entered. The stop test is asked
// before every entry. What the walk cannot see behind (a folder it may not open, a link whose
// target cannot be reached) is handed to the scan, which decides what that costs; the first
// other error of a step to the next entry ends the walk as failed.
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

namespace qdr {

// What the visitor wants after it has seen an entry.
enum class WalkStep {
    goOn,        // go on; a folder is entered
    skipFolder,  // go on without entering the entry
    stop,        // end the walk
};

enum class WalkEnd {
    complete,  // every entry was visited (gaps were reported)
    stopped,   // the stop test or the visitor ended it
    failed,    // the file system refused a step: a folder that vanished, a read that failed
};

struct FolderWalkResult {
    WalkEnd end = WalkEnd::complete;
    std::string error;  // when failed: where and why, as UTF-8
};

// An entry the walk could not see behind.
enum class WalkGapKind {
    unreadableFolder,  // a folder the walk may not open (no right to read it)
    unreachableLink,   // a link or junction whose target is missing: a folder or a file, the
                       // system does not always say which
};

struct WalkGap {
    std::filesystem::path entry;  // the entry as the walk met it (the root itself, perhaps)
    WalkGapKind kind = WalkGapKind::unreadableFolder;
    std::string why;  // the system's reason, or the link's target, as UTF-8
};

struct FolderWalk {
    std::function<bool()> stop;  // may be empty
    std::function<WalkStep(const std::filesystem::directory_entry&)> visit;
    // Called for each link that is not entered again, after the log line.
    std::function<void(const std::filesystem::path& link, const std::filesystem::path& target)> onLoop;
    // Called for each gap, which the walk passes by; nothing is logged by the walk. A gap is
    // looked for only where the visitor said goOn.
    std::function<void(const WalkGap&)> onGap;
};

// Walks the tree below `root` in the order the file system gives; `root` itself may be a gap.
// The file system's other errors end the walk as failed; an exception of the visitor leaves it.
FolderWalkResult gf_walkFolderTree(const std::filesystem::path& root, const FolderWalk& walk);

// A link or junction whose target cannot be reached (a drive not mounted, a folder moved away).
bool gf_isUnreachableLink(const std::filesystem::path& path);
// The first link on the way to `path` (from its root down, `path` itself the last step) whose
// target cannot be reached, as a gap; nothing when every step is there, or when one is plainly
// missing (no link).
std::optional<WalkGap> gf_unreachableLinkOnWay(const std::filesystem::path& path);

// Whether a gap may hide what the last scan found there, so that its results of the last scan
// have to stay and the scan has to run again: an unreadable folder always; a link whose target
// cannot be reached when the last scan found something below it, or when what the last scan
// found is not known (`foundBelow` empty). Otherwise it is a bad entry (a link to a file, or to
// nothing the scan reads): passing it by loses nothing.
bool gf_gapHidesPackage(const WalkGap& gap, std::optional<bool> foundBelow);
// The log line of a gap; `kept` names what stays ("its liveries", "the airport files").
std::string gf_gapMessage(const WalkGap& gap, bool hidesPackage, std::string_view kept);

// A path as a key for "lies below" tests: its UTF-8 text with "/" between the names.
std::string gf_walkKey(const std::filesystem::path& path);
// Whether `key` names `entry` itself or something below it (both as gf_walkKey gives them).
bool gf_keyIsWithin(std::string_view key, std::string_view entry);
// Only something below it.
bool gf_keyIsBelow(std::string_view key, std::string_view entry);

// A seam for tests: called before the walk opens a folder; an error it gives stands for the
// system's answer (a folder may be readable for the test's user, root in CI). Only while no
// walk runs; an empty function restores the plain open.
void gf_setFolderOpenCheckForTests(std::function<std::error_code(const std::filesystem::path&)> check);

}  // namespace qdr
