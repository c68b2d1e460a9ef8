/*
 * Loads the airports, taxi layout, fleet, stands and airline routes from their files and answers
 * questions about them: runways by use, taxi routes, pushback points and airport positions. The
 * constructor runs the readers once in a fixed order, since later ones use what earlier ones
 * stored. Latitudes and longitudes in the layout and stand files become metres east (x) and north
 * (y) of the airport, so the geometry works on flat points. Input that cannot be used ends the
 * load with a runtime_error naming the problem. The random number methods at the end share one
 * engine, so the order of calls decides which values come out.
 */
#include "tools/scenario_world.h"

#include <fmt/format.h>
#include <pugixml.hpp>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <limits>
#include <queue>
#include <set>
#include <sstream>
#include <stdexcept>

namespace hmor::tools {

namespace fs = std::filesystem;

namespace {

// Length of one degree of latitude; a degree of longitude is this times the cosine of the
// latitude.
constexpr double metresPerDegree = 111194.93;

// Nodes taken from the returned document point into it, so the caller has to keep it in a variable
// for as long as it uses them.
pugi::xml_document lf_load(const fs::path& path) {
    pugi::xml_document document;
    const auto result = document.load_file(path.c_str());
    if (!result) throw std::runtime_error(fmt::format("{} not loaded: {}", path.string(), result.description()));
    return document;
}

qdr::LatLon lf_position(const pugi::xml_node& node, const char* lat, const char* lon) {
    // Here empty() means the attribute is missing. Without this test as_double would give 0 and
    // put the element on the equator or the zero meridian.
    if (node.attribute(lat).empty() || node.attribute(lon).empty()) {
        throw std::runtime_error(fmt::format("<{}> without {} and {}", node.name(), lat, lon));
    }
    return {node.attribute(lat).as_double(), node.attribute(lon).as_double()};
}

// Empty parts are dropped, so "A,,B," gives A and B. Blanks around a part are kept and become part
// of the key.
std::vector<std::string> lf_split(const std::string& text) {
    std::vector<std::string> parts;
    std::istringstream in(text);
    for (std::string part; std::getline(in, part, ',');) {
        if (!part.empty()) parts.push_back(part);
    }
    return parts;
}

}  // namespace

Point operator+(Point a, Point b) { return {a.x + b.x, a.y + b.y}; }
Point operator-(Point a, Point b) { return {a.x - b.x, a.y - b.y}; }
Point operator*(Point a, double f) { return {a.x * f, a.y * f}; }
double gf_length(Point a) { return std::hypot(a.x, a.y); }

// Passing x before y to atan2 measures the angle clockwise from north instead of anticlockwise
// from east: (1, 0) gives 90 and (-1, 0) gives -90, raised to 270. A zero vector gives 0.
double gf_bearingDeg(Point a) {
    const double degrees = std::atan2(a.x, a.y) * qdr::radToDeg;
    return degrees < 0.0 ? degrees + 360.0 : degrees;
}

Point gf_unitAt(double bearingDeg) { return {std::sin(bearingDeg * qdr::degToRad), std::cos(bearingDeg * qdr::degToRad)}; }

// The shorter way round, above -180 and up to 180, positive to the right. From 350 to 10, fmod
// gives -340 and adding 360 makes 20; from 10 to 350 it is -20. An exact reversal is 180 whichever
// way it is asked.
double gf_turnDeg(double fromDeg, double toDeg) {
    double turn = std::fmod(toDeg - fromDeg, 360.0);
    if (turn <= -180.0) turn += 360.0;
    if (turn > 180.0) turn -= 360.0;
    return turn;
}

// The east-west scale uses the cosine at the point's own latitude, not at the origin's. toLatLon
// must do the same or the two stop being inverses.
Point LocalFrame::toLocal(qdr::LatLon position) const {
    const double y = (position.lat - origin_.lat) * metresPerDegree;
    const double x = (position.lon - origin_.lon) * metresPerDegree * std::cos(position.lat * qdr::degToRad);
    return {x, y};
}

qdr::LatLon LocalFrame::toLatLon(Point point) const {
    // The latitude comes first because the longitude's scale depends on it.
    const double lat = origin_.lat + point.y / metresPerDegree;
    return {lat, origin_.lon + point.x / (metresPerDegree * std::cos(lat * qdr::degToRad))};
}

// The airports come first: the layout looks up its origin there and the routes check their codes
// against them. The stands need the frame set by the layout and the airlines read with the fleet.
ScenarioWorld::ScenarioWorld(const Files& files) {
    readAirports(files.airports);
    readLayout(files.layout);
    readFleet(files.dbase);
    readStands(files.airport);
    readRoutes(files.routes);
}

// Entries without a code or a position are skipped, not refused. A code listed twice keeps the
// last position.
void ScenarioWorld::readAirports(const fs::path& path) {
    const auto document = lf_load(path);
    for (const auto airport : document.child("root").child("airports").children("airport")) {
        const std::string code = airport.attribute("code").as_string();
        if (!code.empty() && !airport.attribute("lat").empty() && !airport.attribute("lon").empty()) {
            airports_[code] = lf_position(airport, "lat", "lon");
        }
    }
    if (airports_.empty()) throw std::runtime_error(path.string() + " holds no airport");
}

void ScenarioWorld::readLayout(const fs::path& path) {
    const auto document = lf_load(path);
    const auto layout = document.child("layout");
    code_ = layout.attribute("airport").as_string();
    const auto reference = airportPosition(code_);
    if (!reference) throw std::runtime_error(fmt::format("{}: airport '{}' is not in the airports database", path.string(), code_));
    // Has to be set before the first toLocal below, since nodes, runways and later the stands are
    // all measured from this origin.
    frame_ = LocalFrame(*reference);
    elevationFt_ = layout.attribute("elevation").as_double();
    // Metres, 65 when the layout gives none.
    pushbackM_ = layout.attribute("pushback").as_double(65.0);
    for (const auto node : layout.children("node")) nodes_[node.attribute("id").as_string()] = frame_.toLocal(lf_position(node, "lat", "lon"));
    for (const auto edge : layout.children("edge")) {
        const std::string from = edge.attribute("from").as_string();
        const std::string to = edge.attribute("to").as_string();
        if (!nodes_.contains(from) || !nodes_.contains(to)) {
            throw std::runtime_error(fmt::format("{}: edge {} - {} names an unknown node", path.string(), from, to));
        }
        // Stored under both ends, so aircraft may taxi an edge in either direction.
        edges_[from].push_back(to);
        edges_[to].push_back(from);
    }
    for (const auto element : layout.children("runway")) {
        Runway runway;
        runway.name = element.attribute("name").as_string();
        runway.use = element.attribute("use").as_string();
        runway.threshold = frame_.toLocal(lf_position(element, "lat", "lon"));
        runway.end = frame_.toLocal(lf_position(element, "end_lat", "end_lon"));
        runway.entry = element.attribute("entry").as_string();
        for (const auto exit : element.children("exit")) runway.exits.push_back({exit.attribute("distance").as_double(), exit.attribute("node").as_string()});
        // Nearest exit first, whatever the order in the file.
        std::sort(runway.exits.begin(), runway.exits.end(), [](const auto& a, const auto& b) { return a.distance < b.distance; });
        runways_.push_back(std::move(runway));
    }
    // The results are dropped on purpose: these calls, and the node calls below, throw when a
    // runway or node is missing, so a bad layout fails at load instead of in the middle of a
    // scenario.
    for (const char* use : {"arrival", "departure"}) runway(use);
    const Runway& arrival = runway("arrival");
    if (arrival.exits.empty()) throw std::runtime_error(path.string() + ": the arrival runway has no exit");
    for (const auto& exit : arrival.exits) node(exit.node);
    node(runway("departure").entry);
}

// The size sections are read first into a map from type to category, which the aircraft entries
// then look up.
void ScenarioWorld::readFleet(const fs::path& path) {
    const auto document = lf_load(path);
    const auto root = document.child("root");
    std::map<std::string, SizeCategory> categories;
    const std::pair<const char*, SizeCategory> sections[] = {
        {"buzjet", SizeCategory::buzjet}, {"large", SizeCategory::large}, {"heavy", SizeCategory::heavy},
        {"high_performance", SizeCategory::highPerf}, {"rotorcraft", SizeCategory::rotorcraft}};
    for (const auto& [section, category] : sections) {
        for (const auto element : root.child(section).children()) {
            // A type listed in several sections takes the last one in the order of the array
            // above: one under both large and heavy becomes heavy.
            for (const auto& type : lf_split(element.attribute("types").as_string())) categories[type] = category;
        }
    }
    for (const auto db : root.child("dbase").children("db")) {
        FleetAircraft aircraft;
        aircraft.reg = db.attribute("reg").as_string();
        aircraft.airline = db.attribute("airl").as_string();
        aircraft.type = db.attribute("type").as_string();
        aircraft.cargo = db.attribute("cargo").as_bool();
        const auto category = categories.find(aircraft.type);
        // Types that no section lists count as light.
        aircraft.category = category == categories.end() ? SizeCategory::light : category->second;
        if (!aircraft.reg.empty() && !aircraft.type.empty()) fleet_.push_back(std::move(aircraft));
    }
    if (fleet_.empty()) throw std::runtime_error(path.string() + " holds no registration");
}

void ScenarioWorld::readStands(const fs::path& path) {
    const auto document = lf_load(path);
    // The stands name registrations, not airlines, so this map turns each one into its airline. It
    // is empty unless the fleet has been read.
    std::map<std::string, std::string> airlineOf;
    for (const auto& aircraft : fleet_) airlineOf[aircraft.reg] = aircraft.airline;
    for (const auto element : document.child("root").child("parkpositions").children("parkpos")) {
        StandSpot stand;
        stand.name = element.attribute("id").as_string();
        stand.position = frame_.toLocal(lf_position(element, "latitude", "longitude"));
        stand.headingDeg = element.attribute("heading").as_double();
        stand.radiusM = element.attribute("radius").as_double();
        stand.cargo = element.attribute("cargo").as_bool();
        // A set, because several registrations of one airline may be listed at a stand; the
        // airline is then kept once. Registrations outside the fleet or without an airline add
        // nothing.
        std::set<std::string> airlines;
        for (const auto opt : element.children("opt")) {
            const auto airline = airlineOf.find(opt.attribute("reg").as_string());
            if (airline != airlineOf.end() && !airline->second.empty()) airlines.insert(airline->second);
        }
        stand.airlines.assign(airlines.begin(), airlines.end());
        stands_.push_back(std::move(stand));
    }
    if (stands_.empty()) throw std::runtime_error(path.string() + " holds no stand");
}

// Each line is an airline followed by airport codes, separated by blanks. Empty lines and lines
// starting with # are skipped. Several lines for one airline add up, and a code given twice is
// stored twice.
void ScenarioWorld::readRoutes(const fs::path& path) {
    std::ifstream in(path);
    if (!in) throw std::runtime_error("cannot read " + path.string());
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream words(line);
        std::string airline;
        if (!(words >> airline) || airline.front() == '#') continue;
        for (std::string code; words >> code;) {
            if (!airports_.contains(code)) {
                throw std::runtime_error(fmt::format("{}: {} flies to {}, which the airports database lacks", path.string(), airline, code));
            }
            routes_[airline].push_back(code);
        }
    }
}

// The first runway in layout order with this use wins. The reference points into runways_, so it
// lasts only while that list is unchanged.
const Runway& ScenarioWorld::runway(const std::string& use) const {
    const auto found = std::find_if(runways_.begin(), runways_.end(), [&](const Runway& r) { return r.use == use; });
    if (found == runways_.end()) throw std::runtime_error("the layout has no " + use + " runway");
    return *found;
}

const std::vector<std::string>& ScenarioWorld::routesOf(const std::string& airline) const {
    // Static, so that a reference can be returned for an airline without routes.
    static const std::vector<std::string> none;
    const auto found = routes_.find(airline);
    return found == routes_.end() ? none : found->second;
}

std::optional<qdr::LatLon> ScenarioWorld::airportPosition(const std::string& code) const {
    const auto found = airports_.find(code);
    if (found == airports_.end()) return std::nullopt;
    return found->second;
}

Point ScenarioWorld::node(const std::string& id) const {
    const auto found = nodes_.find(id);
    if (found == nodes_.end()) throw std::runtime_error("the layout has no node " + id);
    return found->second;
}

// Compares straight-line distances and ignores edges, so the result need not be connected to
// anything. It is an empty string when there are no nodes.
std::string ScenarioWorld::nearestNode(Point point) const {
    std::string nearest;
    double best = std::numeric_limits<double>::infinity();
    for (const auto& [id, position] : nodes_) {
        const double distance = gf_length(position - point);
        if (distance < best) {
            best = distance;
            nearest = id;
        }
    }
    return nearest;
}

// Straight back from the nose direction: a stand heading 90 with a pushback of 65 m gives the
// point 65 m to its west.
Point ScenarioWorld::pushbackPoint(const StandSpot& stand) const {
    return stand.position + gf_unitAt(stand.headingDeg + 180.0) * pushbackM_;
}

// Dijkstra's shortest path over the edges, weighted by their length in metres. The points returned
// include both ends; equal ends give a single point, and unconnected ones throw.
std::vector<Point> ScenarioWorld::taxiRoute(const std::string& from, const std::string& to) const {
    std::map<std::string, double> distance{{from, 0.0}};
    std::map<std::string, std::string> previous;
    using Entry = std::pair<double, std::string>;
    std::priority_queue<Entry, std::vector<Entry>, std::greater<>> open;
    open.push({0.0, from});
    while (!open.empty()) {
        // A copy, since pop destroys the entry that top refers to.
        const auto [cost, id] = open.top();
        open.pop();
        // Lengths are never negative, so the first time the goal leaves the queue its distance is
        // final.
        if (id == to) break;
        // A shorter way found later pushes a second entry and leaves the old one queued. If a node
        // was queued at 300 and then at 250, the 300 entry is dropped here.
        if (cost > distance[id]) continue;
        const auto links = edges_.find(id);
        if (links == edges_.end()) continue;
        for (const auto& next : links->second) {
            const double through = cost + gf_length(node(next) - node(id));
            const auto known = distance.find(next);
            if (known == distance.end() || through < known->second) {
                distance[next] = through;
                previous[next] = id;
                open.push({through, next});
            }
        }
    }
    if (!distance.contains(to)) throw std::runtime_error(fmt::format("no taxi route from {} to {}", from, to));
    std::vector<Point> route;
    // Walks back from the goal. The start has distance 0, which nothing can undercut, so it never
    // gets a predecessor and the walk ends there.
    for (std::string id = to;; id = previous.at(id)) {
        route.push_back(node(id));
        if (id == from) break;
    }
    std::reverse(route.begin(), route.end());
    return route;
}

double ScenarioRandom::uniform(double low, double high) {
    // 53 random bits, the same on every standard library.
    const uint64_t high32 = engine_();
    // A separate statement from the draw above: within one expression the compiler could choose
    // which call runs first, and the results would differ between builds.
    const uint64_t low32 = engine_();
    const uint64_t bits = (high32 << 21) ^ low32;
    // Dividing by 2 to the power 53 gives a fraction from 0 to just under 1. Bits of 2 to the
    // power 52 are one half, so a range of 10 to 20 gives 15.
    return low + (high - low) * static_cast<double>(bits & ((uint64_t{1} << 53) - 1)) / 9007199254740992.0;
}

// Both ends are included: 3 to 5 takes a remainder of 0 to 2. An empty or single-value range
// returns low without drawing, so it does not move the engine on.
int ScenarioRandom::integer(int low, int high) {
    if (high <= low) return low;
    return low + static_cast<int>(engine_() % static_cast<uint32_t>(high - low + 1));
}

// The draw stays below 1, so a probability of 1 always succeeds and 0 never does. Even then two
// engine values are used, so adding or removing a call shifts every later result.
bool ScenarioRandom::chance(double probability) { return uniform(0.0, 1.0) < probability; }

}  // namespace hmor::tools
