/*
 * Gathers notes about kept packages in a map under one mutex and turns them into a single status
 * line. Notes with the same link name merge into one entry, and they stay until
 * gf_forgetKeptPackages clears them, so that call has to come before the scans of a new run.
 */
#include "core/kept_packages.h"

#include <fmt/format.h>

#include <map>
#include <mutex>

#include "core/encoding.h"
#include "core/status.h"

namespace qdr {

namespace {

struct Kept {
    bool liveries = false;
    bool airportFiles = false;
};

std::mutex keptMutex;
// By the link's name, which both scans meet alike; in the order of the names.
std::map<std::string, Kept> keptPackages;

// Expects at least one flag to be set, as gf_noteKeptPackage ensures; with neither it would say
// "airport files".
std::string lf_keptWhat(const Kept& kept) {
    if (kept.liveries && kept.airportFiles) return "liveries and airport files";
    return kept.liveries ? "liveries" : "airport files";
}

}  // namespace

void gf_noteKeptPackage(const std::filesystem::path& link, KeptResults what) {
    auto name = gf_pathText(link.filename());
    std::lock_guard lock(keptMutex);
    // The first note creates the entry with both flags false; a later one finds it and adds its
    // own flag.
    Kept& kept = keptPackages[std::move(name)];
    (what == KeptResults::liveries ? kept.liveries : kept.airportFiles) = true;
}

void gf_forgetKeptPackages() {
    std::lock_guard lock(keptMutex);
    keptPackages.clear();
}

std::string gf_keptPackagesText() {
    std::lock_guard lock(keptMutex);
    if (keptPackages.empty()) return {};
    std::string names;
    // Unites the flags of all packages: one with liveries and another with airport files give
    // "liveries and airport files" for both.
    Kept all;
    for (const auto& [name, kept] : keptPackages) {
        names += names.empty() ? name : ", " + name;
        all.liveries = all.liveries || kept.liveries;
        all.airportFiles = all.airportFiles || kept.airportFiles;
    }
    if (keptPackages.size() == 1) {
        return fmt::format("Package {} cannot be reached: its {} of the last scan stay until its link is removed or "
                           "the package restored",
                           names, lf_keptWhat(all));
    }
    return fmt::format("Packages {} cannot be reached: their {} of the last scan stay until their links are removed "
                       "or the packages restored",
                       names, lf_keptWhat(all));
}

void gf_tellKeptPackages() {
    // The text is a copy and the mutex is free again before the status call.
    if (const auto text = gf_keptPackagesText(); !text.empty()) gf_setStatusMessage(text, true);
}

}  // namespace qdr
