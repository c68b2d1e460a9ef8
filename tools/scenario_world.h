#pragma once
// What the scenario generator knows of the sample airport and its traffic: runways and taxi
// routes (the layout file), stands (the archived airport file), the fleet (the aircraft
// database), the airlines' routes and the airports' positions. Positions near the airport are
// kept in a local flat frame in metres (x east, y north) around the airport.
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "core/geometry.h"

namespace hmor::tools {

inline constexpr double metresPerNm = 1852.0;
inline constexpr double metresPerFoot = 0.3048;
inline constexpr double knot = 1852.0 / 3600.0;  // metres per second

struct Point {
    double x = 0.0;  // metres east
    double y = 0.0;  // metres north
};

Point operator+(Point a, Point b);
Point operator-(Point a, Point b);
Point operator*(Point a, double f);
double gf_length(Point a);
// Bearing of a vector in degrees clockwise from north, in [0, 360).
double gf_bearingDeg(Point a);
Point gf_unitAt(double bearingDeg);
// The signed smallest turn from one bearing to another, in degrees (-180, 180].
double gf_turnDeg(double fromDeg, double toDeg);

// The flat frame around the airport's reference point.
class LocalFrame {
public:
    explicit LocalFrame(qdr::LatLon origin) : origin_(origin) {}
    Point toLocal(qdr::LatLon position) const;
    qdr::LatLon toLatLon(Point point) const;
    qdr::LatLon origin() const { return origin_; }

private:
    qdr::LatLon origin_;
};

struct RunwayExit {
    double distance = 0.0;  // metres from the threshold along the runway
    std::string node;
};

struct Runway {
    std::string name;
    std::string use;  // "arrival" or "departure"
    Point threshold;
    Point end;
    std::string entry;  // departures: the holding point
    std::vector<RunwayExit> exits;  // arrivals: by distance
    double headingDeg() const { return gf_bearingDeg(end - threshold); }
};

struct StandSpot {
    std::string name;
    Point position;
    double headingDeg = 0.0;
    double radiusM = 0.0;
    bool cargo = false;
    std::vector<std::string> airlines;  // of its remembered flights
};

enum class SizeCategory { light, buzjet, large, heavy, highPerf, rotorcraft };

struct FleetAircraft {
    std::string reg;
    std::string airline;
    std::string type;
    SizeCategory category = SizeCategory::large;
    bool cargo = false;
};

class ScenarioWorld {
public:
    struct Files {
        std::filesystem::path layout;   // runways and taxi routes
        std::filesystem::path airport;  // archived airport file with the stands
        std::filesystem::path dbase;    // plain aircraft database
        std::filesystem::path routes;   // AIRLINE CODE... a line
        std::filesystem::path airports;  // plain airports database
    };
    // Reads the files; throws std::runtime_error naming a file that cannot be read or used.
    explicit ScenarioWorld(const Files& files);

    const std::string& code() const { return code_; }
    double elevationFt() const { return elevationFt_; }
    double pushbackM() const { return pushbackM_; }
    const LocalFrame& frame() const { return frame_; }
    const Runway& runway(const std::string& use) const;
    const std::vector<Runway>& runways() const { return runways_; }
    // The taxi network: every node's neighbours (each edge both ways).
    const std::map<std::string, std::vector<std::string>>& edges() const { return edges_; }
    const std::vector<StandSpot>& stands() const { return stands_; }
    const std::vector<FleetAircraft>& fleet() const { return fleet_; }
    const std::vector<std::string>& routesOf(const std::string& airline) const;
    std::optional<qdr::LatLon> airportPosition(const std::string& code) const;
    const std::map<std::string, qdr::LatLon>& airports() const { return airports_; }

    Point node(const std::string& id) const;
    // The shortest taxi route between two nodes, both included; throws when there is none.
    std::vector<Point> taxiRoute(const std::string& from, const std::string& to) const;
    // The node nearest to a point.
    std::string nearestNode(Point point) const;
    // The taxilane point behind a stand, where a push-back ends and a taxi-in turns in.
    Point pushbackPoint(const StandSpot& stand) const;

private:
    void readLayout(const std::filesystem::path& path);
    void readStands(const std::filesystem::path& path);
    void readFleet(const std::filesystem::path& path);
    void readRoutes(const std::filesystem::path& path);
    void readAirports(const std::filesystem::path& path);

    std::string code_;
    double elevationFt_ = 0.0;
    double pushbackM_ = 65.0;
    LocalFrame frame_{{}};
    std::vector<Runway> runways_;
    std::map<std::string, Point> nodes_;
    std::map<std::string, std::vector<std::string>> edges_;
    std::vector<StandSpot> stands_;
    std::vector<FleetAircraft> fleet_;
    std::map<std::string, std::vector<std::string>> routes_;
    std::map<std::string, qdr::LatLon> airports_;
};

// A deterministic random source (the same numbers for a seed on every machine).
class ScenarioRandom {
public:
    explicit ScenarioRandom(uint32_t seed) : engine_(seed) {}
    double uniform(double low, double high);  // [low, high)
    int integer(int low, int high);           // [low, high]
    bool chance(double probability);
    template <typename T>
    const T& pick(const std::vector<T>& items) {
        return items.at(static_cast<std::size_t>(integer(0, static_cast<int>(items.size()) - 1)));
    }

private:
    std::mt19937 engine_;
};

}  // namespace hmor::tools
