#pragma once
// The walk through a package folder tree that the livery and airport scans share. It follows
// linked folders (packages are often links or junctions to folders elsewhere) but enters each
// real folder once: a link to a folder the walk has entered already (a loop back up the tree,
// or a second link to the same package) is logged once and not entered. The stop test is asked
// before every entry, and the first error of a step to the next entry ends the walk as failed.
#include <filesystem>
#include <functional>
#include <string>

namespace qdr {

// What the visitor wants after it has seen an entry.
enum class WalkStep {
    goOn,        // go on; a folder is entered
    skipFolder,  // go on without entering the entry
    stop,        // end the walk
};

enum class WalkEnd {
    complete,  // every entry was visited
    stopped,   // the stop test or the visitor ended it
    failed,    // the file system refused a step: a folder that could not be opened or read further
};

struct FolderWalkResult {
    WalkEnd end = WalkEnd::complete;
    std::string error;  // when failed: where and why, as UTF-8
};

struct FolderWalk {
    std::function<bool()> stop;  // may be empty
    std::function<WalkStep(const std::filesystem::directory_entry&)> visit;
    // Called for each link that is not entered again, after the log line.
    std::function<void(const std::filesystem::path& link, const std::filesystem::path& target)> onLoop;
};

// Walks the tree below `root` in the order the file system gives. Folders that may not be
// read are passed over without a word. The file system's errors end the walk as failed; an
// exception of the visitor leaves it.
FolderWalkResult gf_walkFolderTree(const std::filesystem::path& root, const FolderWalk& walk);

}  // namespace qdr
