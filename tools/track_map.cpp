/*
 * Turns a recorded track file into a two-panel picture coloured by phase of flight.
 * gf_readTrackFile splits each row with gf_csvFields and gathers the rows into one track per
 * object; gf_drawTrackMap then paints the header, the area panel and the airport panel into one
 * image. The phase belongs to a step, not to a point: gf_phaseBetween judges two neighbouring
 * points, so the points of a track must be in time order. A Panel converts positions to pixels and
 * clips lines, dots and markers to its own square. Later drawing covers earlier drawing, which is
 * why the airport goes down before the tracks.
 */
#include "tools/track_map.h"

#include <fmt/format.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <ctime>
#include <fstream>
#include <map>
#include <stdexcept>

namespace hmor::tools {

namespace fs = std::filesystem;
using qdr::win32::COLORREF;
using qdr::win32::Image;
using qdr::win32::RGB;

namespace {

// In metres per second, about 0.6 kt; a slower step on the ground counts as standing still.
constexpr double parkedSpeedMs = 0.3;
constexpr double runwaySpeedMs = 20.0;  // about 40 kt: a take-off or landing roll
constexpr double levelRateFpm = 300.0;
constexpr double gapSeconds = 30.0;  // two points further apart are not joined
// Room above the panels, in pixels: the title starts at y 2 and the legend's colour boxes end at y
// 34, so both must fit within this height.
constexpr int headerHeight = 44;

constexpr COLORREF background = RGB(250, 250, 246);
constexpr COLORREF ringColor = RGB(215, 215, 210);
constexpr COLORREF runwayColor = RGB(90, 90, 90);
constexpr COLORREF taxiwayColor = RGB(200, 200, 192);
constexpr COLORREF standColor = RGB(150, 150, 150);
constexpr COLORREF frameColor = RGB(120, 120, 120);
constexpr COLORREF inkColor = RGB(20, 20, 20);

// Serves both the legend and the tracks, so the two agree on a phase's colour.
COLORREF lf_color(Phase phase) {
    switch (phase) {
        case Phase::parked: return RGB(130, 30, 30);
        case Phase::pushback: return RGB(200, 0, 200);
        case Phase::taxi: return RGB(240, 140, 0);
        case Phase::runway: return RGB(220, 0, 0);
        case Phase::climb: return RGB(0, 160, 0);
        case Phase::level: return RGB(130, 110, 210);
        case Phase::descent: return RGB(0, 100, 230);
    }
    return inkColor;
}

// Accepts the text only if the number fills it: "12.5" passes, while "", "12.5x" and " 12.5"
// throw. The line serves the message alone.
double lf_number(const std::string& text, int line) {
    double value = 0.0;
    const char* end = text.data() + text.size();
    const auto [stop, error] = std::from_chars(text.data(), end, value);
    if (error != std::errc() || stop != end) throw std::runtime_error(fmt::format("line {}: '{}' is not a number", line, text));
    return value;
}

// Drawing on one panel of the picture: a square of the local frame, `radius` metres each way.
class Panel {
public:
    // Pixels per metre: 800 pixels over a radius of 2500 m give 800 / 5000 = 0.16. The panel keeps
    // references to the image and the frame, so both must outlive it.
    Panel(Image& image, int left, int top, int size, double radiusM, const LocalFrame& frame)
        : image_(image), left_(left), top_(top), size_(size), scale_(size / (2.0 * radiusM)), frame_(frame) {}

    double scale() const { return scale_; }
    // The panel's centre is the frame's origin. y is subtracted because image rows count
    // downwards, while a larger local y belongs higher up.
    Point pixel(Point p) const { return {left_ + size_ / 2.0 + p.x * scale_, top_ + size_ / 2.0 - p.y * scale_}; }
    Point pixel(double lat, double lon) const { return pixel(frame_.toLocal({lat, lon})); }

    void dot(double x, double y, int radius, COLORREF color) {
        const int cx = static_cast<int>(std::lround(x));
        const int cy = static_cast<int>(std::lround(y));
        for (int dy = -radius; dy <= radius; ++dy)
            for (int dx = -radius; dx <= radius; ++dx)
                if (dx * dx + dy * dy <= radius * radius + radius) plot(cx + dx, cy + dy, color);
    }
    void square(Point at, int half, COLORREF color) {
        for (int dy = -half; dy <= half; ++dy)
            for (int dx = -half; dx <= half; ++dx) plot(static_cast<int>(std::lround(at.x)) + dx, static_cast<int>(std::lround(at.y)) + dy, color);
    }
    // A line of `width` pixels between two picture points.
    void line(Point a, Point b, double width, COLORREF color) {
        const double length = std::hypot(b.x - a.x, b.y - a.y);
        // Two dots per pixel of length leave no holes. At least one step keeps the division below
        // valid when both ends coincide, which then gives a single dot.
        const int steps = std::max(1, static_cast<int>(std::ceil(length * 2.0)));
        // Width 1 gives radius 0, and both 2 and 3 give radius 1, since lround takes 0.5 up to 1.
        const int radius = std::max(0, static_cast<int>(std::lround((width - 1.0) / 2.0)));
        for (int i = 0; i <= steps; ++i) {
            const double f = static_cast<double>(i) / steps;
            dot(a.x + (b.x - a.x) * f, a.y + (b.y - a.y) * f, radius, color);
        }
    }
    void ring(double radiusM, COLORREF color) {
        const Point centre = pixel(Point{});
        const double r = radiusM * scale_;
        // Four plots per pixel of radius put neighbours about 1.6 pixels apart along the circle;
        // the minimum of 16 keeps a tiny ring recognisable.
        const int steps = std::max(16, static_cast<int>(r * 4.0));
        for (int i = 0; i < steps; ++i) {
            const double angle = 2.0 * M_PI * i / steps;
            plot(static_cast<int>(std::lround(centre.x + r * std::cos(angle))), static_cast<int>(std::lround(centre.y + r * std::sin(angle))), color);
        }
    }
    void frame() { qdr::win32::gf_frameArea(image_, {left_, top_, left_ + size_, top_ + size_}, frameColor); }
    // x and y count from the panel's corner. The text goes straight to the image, so it is not
    // clipped to the panel as plotted pixels are.
    void text(const std::string& shown, int x, int y, COLORREF color) {
        qdr::win32::gf_drawText(image_, std::wstring(shown.begin(), shown.end()), left_ + x, top_ + y, color);
    }

private:
    // Clips to the panel, right and bottom edges excluded. Tracks and rings may reach far outside
    // it, and without this test they would run into the header or the other panel.
    void plot(int x, int y, COLORREF color) {
        if (x < left_ || y < top_ || x >= left_ + size_ || y >= top_ + size_) return;
        image_.plot(x, y, color);
    }

    Image& image_;
    int left_;
    int top_;
    int size_;
    double scale_;
    const LocalFrame& frame_;
};

void lf_drawAirport(Panel& panel, const ScenarioWorld& world, bool closeUp) {
    for (const auto& [from, neighbours] : world.edges())
        for (const auto& to : neighbours)
            if (from < to) panel.line(panel.pixel(world.node(from)), panel.pixel(world.node(to)), closeUp ? 3.0 : 1.0, taxiwayColor);
    for (const Runway& runway : world.runways())
        panel.line(panel.pixel(runway.threshold), panel.pixel(runway.end), closeUp ? std::max(3.0, 45.0 * panel.scale()) : 2.0, runwayColor);
    if (!closeUp) return;
    for (const StandSpot& stand : world.stands()) {
        const Point at = panel.pixel(stand.position);
        panel.square(at, 2, standColor);
        // A stroke 20 m along the stand's heading; at 0.16 pixels per metre it is 3.2 pixels long
        // and so just leaves the 5 by 5 marker.
        const Point nose = panel.pixel(stand.position + gf_unitAt(stand.headingDeg) * 20.0);
        panel.line(at, nose, 1.0, standColor);
    }
}

// A track with a single point has no step to judge, so its ground flag decides. An empty track
// gives false, which lets lf_drawTracks take the front point whenever this is true.
bool lf_isParkedThroughout(const ObjectTrack& track) {
    for (std::size_t i = 1; i < track.points.size(); ++i)
        if (gf_phaseBetween(track.points[i - 1], track.points[i]) != Phase::parked) return false;
    return !track.points.empty() && track.points.front().onGround;
}

void lf_drawTracks(Panel& panel, const std::vector<ObjectTrack>& tracks, double width) {
    for (const ObjectTrack& track : tracks) {
        if (lf_isParkedThroughout(track)) {
            const Point at = panel.pixel(track.points.front().latitude, track.points.front().longitude);
            // A parked aircraft's steps would shrink to a dot or so, hence a marker: 7 by 7 pixels
            // on the airport panel, 3 by 3 on the area panel.
            panel.square(at, width > 1.5 ? 3 : 1, lf_color(Phase::parked));
            continue;
        }
        for (std::size_t i = 1; i < track.points.size(); ++i) {
            const TrackPoint& a = track.points[i - 1];
            const TrackPoint& b = track.points[i];
            // Points 45 s apart leave a hole instead of a straight line the aircraft may not have
            // flown; exactly 30 s is still joined.
            if (b.time - a.time > gapSeconds) continue;
            panel.line(panel.pixel(a.latitude, a.longitude), panel.pixel(b.latitude, b.longitude), width, lf_color(gf_phaseBetween(a, b)));
        }
    }
}

std::string lf_utcClock(double epoch) {
    // Rounds down, so a clock shows 12:00:59 until the full minute is reached.
    const auto seconds = static_cast<std::time_t>(std::floor(epoch));
    std::tm utc{};
    gmtime_r(&seconds, &utc);
    return fmt::format("{:02}:{:02}:{:02}", utc.tm_hour, utc.tm_min, utc.tm_sec);
}

void lf_drawHeader(Image& image, const std::vector<ObjectTrack>& tracks, const ScenarioWorld& world) {
    double first = 0.0, last = 0.0;
    for (const auto& track : tracks)
        for (const auto& point : track.points) {
            // Zero means no point seen yet; a plain minimum would stay at the initial 0.
            first = first == 0.0 ? point.time : std::min(first, point.time);
            last = std::max(last, point.time);
        }
    const std::string title = tracks.empty() ? fmt::format("{}: no AI aircraft", world.code())
                                             : fmt::format("{}: {} AI aircraft, {} to {} UTC", world.code(), tracks.size(),
                                                           lf_utcClock(first), lf_utcClock(last));
    qdr::win32::gf_drawText(image, std::wstring(title.begin(), title.end()), 8, 2, inkColor);
    int x = 8;
    for (const Phase phase : allPhases) {
        qdr::win32::gf_fillArea(image, {x, 26, x + 14, 34}, lf_color(phase));
        const std::string name(gf_phaseName(phase));
        qdr::win32::gf_drawText(image, std::wstring(name.begin(), name.end()), x + 18, 19, inkColor);
        x += 18 + qdr::win32::gf_textWidth(std::wstring(name.begin(), name.end())) + 16;
    }
}

}  // namespace

// Two quotes inside a quoted field stand for one, and a comma there is text: 1,"a ""b"", c" gives
// the fields 1 and a "b", c. An empty line gives one empty field, and a trailing comma adds
// another. A carriage return outside quotes is dropped, so CRLF files read the same.
std::vector<std::string> gf_csvFields(std::string_view line) {
    std::vector<std::string> fields(1);
    bool quoted = false;
    for (std::size_t i = 0; i < line.size(); ++i) {
        const char c = line[i];
        if (quoted) {
            if (c == '"' && i + 1 < line.size() && line[i + 1] == '"') {
                fields.back() += '"';
                ++i;
            } else if (c == '"') {
                quoted = false;
            } else {
                fields.back() += c;
            }
        } else if (c == '"') {
            quoted = true;
        } else if (c == ',') {
            fields.emplace_back();
        } else if (c != '\r') {
            fields.back() += c;
        }
    }
    return fields;
}

std::vector<ObjectTrack> gf_readTrackFile(const fs::path& path) {
    std::ifstream in(path);
    if (!in) throw std::runtime_error(fmt::format("{} cannot be read", path.string()));
    std::vector<ObjectTrack> tracks;
    // Maps an object id to its place in tracks. An index stays valid when push_back moves the
    // vector's elements, where a pointer would not.
    std::map<uint32_t, std::size_t> index;
    std::string line;
    std::getline(in, line);  // the header
    for (int number = 2; std::getline(in, line); ++number) {
        if (line.empty()) continue;
        const auto fields = gf_csvFields(line);
        if (fields.size() != 11) throw std::runtime_error(fmt::format("{} line {}: {} fields, not 11", path.string(), number, fields.size()));
        const auto objectId = static_cast<uint32_t>(lf_number(fields[0], number));
        const auto [it, added] = index.try_emplace(objectId, tracks.size());
        // The two texts come from the object's first row; later rows add only a point.
        if (added) tracks.push_back({objectId, fields[1], fields[2], {}});
        ObjectTrack& track = tracks[it->second];
        // Points keep the order of the file, with no sorting here. Fields 8 and 9 count towards
        // the 11 but are not used.
        track.points.push_back({lf_number(fields[3], number), lf_number(fields[4], number), lf_number(fields[5], number),
                                lf_number(fields[6], number), lf_number(fields[7], number), fields[10] == "1"});
    }
    return tracks;
}

std::string_view gf_phaseName(Phase phase) {
    switch (phase) {
        case Phase::parked: return "parked";
        case Phase::pushback: return "push-back";
        case Phase::taxi: return "taxi";
        case Phase::runway: return "runway roll";
        case Phase::climb: return "climb";
        case Phase::level: return "level";
        case Phase::descent: return "descent";
    }
    return "?";
}

Phase gf_phaseBetween(const TrackPoint& from, const TrackPoint& to) {
    // The minimum of a millisecond prevents a division by zero when two points carry the same
    // time.
    const double seconds = std::max(to.time - from.time, 1e-3);
    if (from.onGround && to.onGround) {
        const LocalFrame frame({from.latitude, from.longitude});
        const Point moved = frame.toLocal({to.latitude, to.longitude});
        const double speed = gf_length(moved) / seconds;
        // Comes before the direction test because the bearing of a tiny movement says nothing:
        // jitter on the stand would otherwise look like a push-back.
        if (speed < parkedSpeedMs) return Phase::parked;
        // Heading 90 while moving towards 270 differs by 180 degrees, so the tail leads. The wide
        // margin leaves ordinary turns as taxiing.
        if (std::fabs(gf_turnDeg(to.headingDeg, gf_bearingDeg(moved))) > 120.0) return Phase::pushback;
        return speed > runwaySpeedMs ? Phase::runway : Phase::taxi;
    }
    // Also judges the steps of lift-off and touchdown, where only one point is on the ground. A
    // gain of 60 ft in 10 s is 360 ft/min, a climb; 50 ft gives exactly 300 and stays level.
    const double rateFpm = (to.altitudeFt - from.altitudeFt) / seconds * 60.0;
    if (rateFpm > levelRateFpm) return Phase::climb;
    if (rateFpm < -levelRateFpm) return Phase::descent;
    return Phase::level;
}

Image gf_drawTrackMap(const std::vector<ObjectTrack>& tracks, const ScenarioWorld& world, const TrackMapOptions& options) {
    const int size = options.panelSize;
    // Across: a margin of 4, a panel, a gap of 4, a panel and a margin of 4. With panels of 800
    // the image is 1612 by 848 pixels.
    Image image{2 * size + 12, size + headerHeight + 4, {}};
    image.pixels.assign(static_cast<std::size_t>(image.width) * image.height, background);
    lf_drawHeader(image, tracks, world);

    Panel area(image, 4, headerHeight, size, options.areaRadiusNm * metresPerNm, world.frame());
    for (double nm = 10.0; nm <= options.areaRadiusNm; nm += 10.0) area.ring(nm * metresPerNm, ringColor);
    // Shows on the area panel how far the airport panel reaches from the centre to each side.
    area.ring(options.airportRadiusM, frameColor);
    lf_drawAirport(area, world, false);
    lf_drawTracks(area, tracks, 1.0);
    area.frame();
    area.text(fmt::format("{:.0f} nm around {} (rings every 10 nm)", options.areaRadiusNm, world.code()), 6, 2, inkColor);

    Panel airport(image, size + 8, headerHeight, size, options.airportRadiusM, world.frame());
    lf_drawAirport(airport, world, true);
    lf_drawTracks(airport, tracks, 2.0);
    airport.frame();
    airport.text(fmt::format("{}: runways, taxiways and {} stands", world.code(), world.stands().size()), 6, 2, inkColor);
    return image;
}

}  // namespace hmor::tools
