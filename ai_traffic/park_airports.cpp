/*
 * Keeps the ordered list of park airports in step with its text file and with requests from other
 * threads. Reading fills the list from the file, then from the user's airport folder, and
 * publishes a copy. Other threads post to a queue; the engine takes the queue over, changes its
 * list and publishes again, so a reader holds either the old or the new list as a whole. The order
 * carries meaning: the front entry is the one a posted stand can change and the one the write
 * without an argument saves.
 */
#include "ai_traffic/park_airports.h"

#include <fmt/format.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <mutex>
#include <optional>
#include <set>
#include <system_error>
#include <utility>
#include <variant>

#include "airports/airports_db.h"
#include "airports/apf_paths.h"
#include "airports/park_airport.h"
#include "core/encoding.h"
#include "core/file_io.h"
#include "core/guarded.h"
#include "core/log.h"
#include "core/status.h"
#include "core/strings.h"

namespace qdr {

namespace fs = std::filesystem;

std::vector<ParkAirportEntry> parkAirportList;

namespace {

constexpr std::string_view fileName = "my_park_airports.txt";

struct AddAirportRequest {
    std::string ident;
    double latitude = 0.0;
    double longitude = 0.0;
};
struct UserStandRequest {
    std::string stand;
};
using ParkAirportRequest = std::variant<AddAirportRequest, UserStandRequest>;

Guarded<std::vector<ParkAirportRequest>> postedRequests;
// Lets the engine's frequent check pass without touching the queue when nothing was posted.
std::atomic<bool> requestsPosted{false};

std::mutex publishedMutex;
// Starts as an empty list, not a null pointer, so a reader that comes before the first publication
// can use the result at once. The mutex covers only the pointer; the list behind it is const, and
// a reader's copy of the pointer keeps it alive.
std::shared_ptr<const std::vector<ParkAirportEntry>> published = std::make_shared<const std::vector<ParkAirportEntry>>();

// Splits at every comma and keeps empty parts: "ABCD,12" gives two fields, "ABCD," gives "ABCD"
// and an empty one. Even an empty line gives one field, so callers may take the front without a
// check.
std::vector<std::string> lf_fields(const std::string& line) {
    std::vector<std::string> fields;
    std::size_t start = 0;
    while (true) {
        const auto comma = line.find(',', start);
        fields.push_back(line.substr(start, comma == std::string::npos ? std::string::npos : comma - start));
        if (comma == std::string::npos) return fields;
        start = comma + 1;
    }
}

// An entry without a stand gets no comma, so reading the line back gives an empty stand again.
std::string lf_lineOf(const ParkAirportEntry& entry) {
    return entry.stand.empty() ? entry.ident : fmt::format("{}{}", entry.ident, fmt::format(",{}", entry.stand));
}

bool lf_listHolds(const std::string& ident) {
    return std::any_of(parkAirportList.begin(), parkAirportList.end(),
                       [&](const ParkAirportEntry& entry) { return entry.ident == ident; });
}

// The whole file as text; empty when it does not exist; an error for a file that exists but
// cannot be read.
struct FileText {
    // Set without a text, this means that there is something at the path which must not be
    // overwritten.
    bool exists = false;
    std::optional<std::string> text;  // empty when it could not be read
};

FileText lf_readWhole(const fs::path& path) {
    std::error_code error;
    const bool exists = fs::exists(path, error);
    // Only a clear "not there" counts as missing. When the query itself fails, the file is
    // reported as existing but unreadable; taken as missing, it would be replaced by a single line
    // at the next write.
    if (!error && !exists) return {};
    if (error || !fs::is_regular_file(path, error)) return {true, std::nullopt};
    std::ifstream file(path, std::ios::binary);
    if (!file) return {true, std::nullopt};
    std::string text{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
    if (file.bad()) return {true, std::nullopt};
    return {true, std::move(text)};
}

// The file's lines without the carriage returns at their ends: a stray one beside the one
// before the line feed would end up in an airport or stand name.
std::vector<std::string> lf_fileLines(const std::string& text) {
    std::vector<std::string> lines;
    gf_splitLines(text, lines);
    for (auto& line : lines) {
        while (line.ends_with('\r')) line.pop_back();
    }
    return lines;
}

// Only the first valid line of an airport counts when the file is read; its later lines go when
// the file is written, or the sort could put one of them first and change the reserved stand.
void lf_dropLaterLinesOfAnAirport(std::vector<std::string>& lines) {
    std::set<std::string> taken;
    std::erase_if(lines, [&taken](const std::string& line) {
        const std::vector<std::string> fields = lf_fields(line);
        // Empty lines and lines with more than two fields are kept and do not claim the airport.
        // The insert succeeds only for the first valid line, so of "ABCD,B2" and a later "ABCD,A1"
        // the first stays, although A1 would sort before it.
        if (line.empty() || fields.size() > 2 || taken.insert(fields.front()).second) return false;
        gf_log(fmt::format("{}:{} double, removed", fileName, line));
        return true;
    });
}

// Appends one entry for each usable line. The result is only ever turned to false here, and only
// by an unknown airport; wrong syntax and doubles are skipped with a warning and leave it as it
// was.
void lf_readLines(const std::vector<std::string>& lines, bool& result) {
    std::set<std::string> taken;
    for (const auto& line : lines) {
        if (line.empty()) continue;
        const std::vector<std::string> fields = lf_fields(line);
        if (fields.size() > 2) {
            gf_logWarning(fmt::format("{}:{} wrong syntax, skipped", fileName, line));
            continue;
        }
        const std::string& code = fields[0];
        if (taken.contains(code)) {
            gf_logWarning(fmt::format("{}:{} double, skipped", fileName, code));
            continue;
        }
        const AirportData* airport = gf_findAirport(code);
        if (airport == nullptr) {
            gf_setStatusMessage(fmt::format("airport {} is unknown", code), true);
            result = false;
            continue;
        }
        parkAirportList.push_back({code, fields.size() > 1 ? fields[1] : std::string(), airport->lat, airport->lon, 0.0});
        // The code is claimed only once its entry is in the list, so a line that was skipped does
        // not turn a later one into a double.
        taken.insert(code);
    }
}

void lf_writeLines(std::vector<std::string> lines) {
    std::sort(lines.begin(), lines.end());
    // Removing repeats this way works on neighbours only, so it needs the sort before it.
    lines.erase(std::unique(lines.begin(), lines.end()), lines.end());
    std::string text;
    for (const auto& line : lines) text += line + '\n';
    std::string error;
    if (!gf_replaceFileAtomically(gf_myParkAirportsPath(), text, &error))
        gf_logWarning(fmt::format("{} not written: {}", fileName, error));
}

// Moves the airport's entry (with its reserved stand, position and distance) to the front;
// false when the list has none.
bool lf_moveToFront(const std::string& ident) {
    const auto it = std::find_if(parkAirportList.begin(), parkAirportList.end(),
                                 [&](const ParkAirportEntry& entry) { return entry.ident == ident; });
    if (it == parkAirportList.end()) return false;
    // Shifts the entries before it back by one and keeps their order: moving C to the front of A B
    // C D gives C A B D.
    std::rotate(parkAirportList.begin(), it, std::next(it));
    return true;
}

void lf_applyAddAirport(const AddAirportRequest& request) {
    // An airport already listed keeps its own stand and position; the posted coordinates are
    // ignored and the file is not written.
    if (lf_moveToFront(request.ident)) return;
    parkAirportList.insert(parkAirportList.begin(), {request.ident, {}, request.latitude, request.longitude, 0.0});
    gf_addToMyParkAirportsFile(parkAirportList.front());
}

void lf_applyUserStand(const UserStandRequest& request) {
    if (request.stand.empty() || parkAirportList.empty()) return;
    ParkAirportEntry& first = parkAirportList.front();
    // The stand belongs to the airport now in use, so it is dropped when another airport has moved
    // to the front in the meantime. An unchanged stand is dropped too, which saves rewriting the
    // file.
    if (first.ident != gf_parkAirport().code || first.stand == request.stand) return;
    first.stand = request.stand;
    gf_addToMyParkAirportsFile(first);
}

void lf_post(ParkAirportRequest request) {
    postedRequests.with([&](std::vector<ParkAirportRequest>& requests) { requests.push_back(std::move(request)); });
    // Set after the request is in the queue; the other way round the engine could clear the flag,
    // find the queue empty and leave the request lying until the next post.
    requestsPosted = true;
}

}  // namespace

fs::path gf_myParkAirportsPath() { return airportsFolder / fileName; }

// The list is refilled in file order, so the first usable line becomes the front entry. Exceptions
// end the reading with false and a warning, but keep the entries gathered so far.
bool lf_readMyParkAirports() {
    parkAirportList.clear();
    bool result = true;
    try {
        const FileText file = lf_readWhole(gf_myParkAirportsPath());
        if (!file.exists) {
            gf_log(fmt::format("{} not found", gf_path2utf8(gf_myParkAirportsPath())));
        } else if (!file.text) {
            gf_logWarning(fmt::format("{}: {} could not be read", "lf_readMyParkAirports", gf_path2utf8(gf_myParkAirportsPath())));
            result = false;
        } else {
            lf_readLines(lf_fileLines(*file.text), result);
        }
        if (!parkAirportList.empty()) {
            const auto count = static_cast<int>(parkAirportList.size());
            gf_log(fmt::format("{} park airport{} read from '{}'", count, gf_plural(count), fileName));
            if (parkAirportList.size() > manyParkAirports) {
                gf_setStatusMessage(fmt::format("Warning: There are a lot of airports ({}), that will cost HMOR much "
                                                "cpu time and may cause stutters",
                                                count),
                                    true);
            }
        }
        // Runs after a missing or unreadable file as well. The airports of the folder come behind
        // those of the file, so they do not take the front place from them.
        lf_addMyThirdpartyAirports();
    } catch (const std::exception& e) {
        gf_logWarning(fmt::format("{}: {}", "lf_readMyParkAirports", e.what()));
        result = false;
    }
    // Published after a failure too, as the old list was cleared and other threads would otherwise
    // go on showing it.
    gf_publishParkAirports();
    return result;
}

void lf_addMyThirdpartyAirports() {
    std::error_code error;
    if (!fs::is_directory(myThirdpartyFolder, error)) return;
    // The iterator reports its errors through the error code and the loop then ends; what throws
    // for a single entry is caught inside, so one bad name does not stop the others.
    for (fs::directory_iterator it(myThirdpartyFolder, error), end; !error && it != end; it.increment(error)) {
        try {
            if (!it->is_regular_file()) continue;
            const std::string code = gf_path2utf8(it->path().stem());
            // The entry from the file wins, because it may carry a reserved stand, which a file
            // name cannot give.
            if (lf_listHolds(code)) continue;
            const AirportData* airport = gf_findAirport(code);
            if (airport != nullptr) parkAirportList.push_back({code, {}, airport->lat, airport->lon, 0.0});
        } catch (const std::exception&) {
            // A name that cannot be read as text names no airport.
        }
    }
}

// Reads the file afresh instead of writing out the list, so lines of other airports that the list
// does not hold, such as unknown ones, stay in the file.
void gf_addToMyParkAirportsFile(const ParkAirportEntry& entry) {
    const std::string newLine = lf_lineOf(entry);
    const FileText file = lf_readWhole(gf_myParkAirportsPath());
    std::vector<std::string> lines;
    if (!file.exists) {
        gf_log(fmt::format("{} created with {}", fileName, newLine));
    } else if (!file.text) {
        gf_logWarning(fmt::format("{} could not be read, {} not added", gf_path2utf8(gf_myParkAirportsPath()), newLine));
        return;
    } else {
        lines = lf_fileLines(*file.text);
        // Every line of the airport goes: a second line would come back as "double" at the next read.
        const auto removed = std::erase_if(lines, [&](const std::string& line) {
            return !line.empty() && lf_fields(line).front() == entry.ident;
        });
        if (removed > 0) {
            gf_log(fmt::format("{}:{} updated stand", fileName, newLine));
        } else {
            gf_log(fmt::format("{}:{} new entry", fileName, newLine));
        }
        std::erase(lines, std::string());
        // Has to come before the write, which sorts and so loses the order that tells which line
        // was first.
        lf_dropLaterLinesOfAnAirport(lines);
    }
    lines.insert(lines.begin(), newLine);
    lf_writeLines(std::move(lines));
}

void gf_addToMyParkAirportsFile() {
    if (!parkAirportList.empty()) gf_addToMyParkAirportsFile(parkAirportList.front());
}

void gf_publishParkAirports() {
    // The copy is made before the lock is taken, so readers do not wait while a long list is being
    // copied.
    auto copy = std::make_shared<const std::vector<ParkAirportEntry>>(parkAirportList);
    std::lock_guard lock(publishedMutex);
    published = std::move(copy);
}

std::shared_ptr<const std::vector<ParkAirportEntry>> gf_publishedParkAirports() {
    std::lock_guard lock(publishedMutex);
    return published;
}

void gf_addParkAirport(const std::string& ident, double latitude, double longitude) {
    lf_post(AddAirportRequest{ident, latitude, longitude});
}

void gf_postUserStand(const std::string& standName) { lf_post(UserStandRequest{standName}); }

void gf_putParkAirportFirst(const std::string& ident) {
    if (!lf_moveToFront(ident)) {
        const AirportData* airport = gf_findAirport(ident);
        // An unknown airport changes nothing, so there is nothing to publish either.
        if (airport == nullptr) return;
        parkAirportList.insert(parkAirportList.begin(), {ident, {}, airport->lat, airport->lon, 0.0});
    }
    gf_publishParkAirports();
}

void gf_applyParkAirportRequests() {
    // The flag is cleared before the queue is taken. A request posted in between is taken now and
    // leaves the flag set; the next call then finds an empty queue, which is why publishing
    // depends on there being requests.
    if (!requestsPosted.exchange(false)) return;
    // Swaps the queue for an empty one and works on the result outside the guard, so threads that
    // post do not wait for file writes.
    const auto requests = postedRequests.with([](std::vector<ParkAirportRequest>& posted) { return std::exchange(posted, {}); });
    for (const auto& request : requests) {
        if (const auto* add = std::get_if<AddAirportRequest>(&request)) {
            lf_applyAddAirport(*add);
        } else {
            lf_applyUserStand(std::get<UserStandRequest>(request));
        }
    }
    if (!requests.empty()) gf_publishParkAirports();
}

void gf_dropParkAirportRequests() {
    postedRequests.set({});
    requestsPosted = false;
}

}  // namespace qdr
