#pragma once
// A folder of live traffic service replies, as the service sends them (one JSON reply a file):
// the replies of each kind lie in a sub-folder of that kind's name ("buffered", "live",
// "parked", "weather", "nearestmetar") and are played in the order of their file names. Also the
// changes a player makes to a reply before it goes out: its data times moved to now and its
// traffic records kept to the box asked for.
#include <nlohmann/json.hpp>

#include <array>
#include <cstddef>
#include <filesystem>
#include <optional>
#include <string_view>
#include <vector>

namespace hmor::tools {

enum class ReplyKind { buffered, live, parked, weather, nearestmetar };
inline constexpr std::array<ReplyKind, 5> replyKinds{ReplyKind::buffered, ReplyKind::live, ReplyKind::parked,
                                                     ReplyKind::weather, ReplyKind::nearestmetar};

// The sub-folder name of a kind ("buffered", "live", ...).
std::string_view gf_replyKindName(ReplyKind kind);

// The files of a folder of replies; each is read when it is played, so that a long recording
// needs no more memory than one reply.
class ReplyFolder {
public:
    // Lists the .json files of the kinds' sub-folders (missing sub-folders hold no replies).
    // Throws std::runtime_error when the folder does not exist.
    explicit ReplyFolder(const std::filesystem::path& folder);

    std::size_t count(ReplyKind kind) const { return files_[index(kind)].size(); }
    const std::filesystem::path& file(ReplyKind kind, std::size_t number) const { return files_[index(kind)].at(number); }
    // Reads one reply; throws std::runtime_error naming the file when it cannot be read or is
    // not a JSON object.
    nlohmann::json reply(ReplyKind kind, std::size_t number) const;

private:
    static std::size_t index(ReplyKind kind) { return static_cast<std::size_t>(kind); }
    std::array<std::vector<std::filesystem::path>, replyKinds.size()> files_;
};

// Writes a reply as a file of the folder's layout: folder/<kind>/<number, six digits>.json.
void gf_writeReply(const std::filesystem::path& folder, ReplyKind kind, std::size_t number, const nlohmann::json& reply);

// The newest data time of a traffic reply (live and buffered: index 10 of each record; parked:
// index 5); none when it holds no record with a numeric data time.
std::optional<double> gf_newestDataTime(const nlohmann::json& reply, ReplyKind kind);

// Moves every time of a traffic reply's records (live and buffered: indices 10 and 47; parked:
// index 5) and its "dataepoch" by the same amount, so that its newest data time becomes `now`.
// Integral times stay integral; the others keep millisecond precision. Other kinds are left.
void gf_moveDataTimesTo(nlohmann::json& reply, ReplyKind kind, double now);

struct TrafficBox {
    double top = 0.0;
    double bottom = 0.0;
    double left = 0.0;
    double right = 0.0;
};

// Drops the records of a traffic reply whose position (live and buffered: indices 1 and 2;
// parked: 0 and 1) lies outside the box; records without a numeric position are kept.
void gf_keepInBox(nlohmann::json& reply, ReplyKind kind, const TrafficBox& box);

}  // namespace hmor::tools
