/*
 * Stores service replies as numbered JSON files, one sub-folder per kind, and adapts loaded ones
 * to the present time and a requested area. Reading and writing share gf_replyKindName() for the
 * sub-folder, so both sides agree on where a kind lives. The functions that adapt a reply find its
 * records through lf_indices() and lf_recordContainers(), which hold what is known about the
 * layout. Kinds without traffic records pass through them unchanged.
 */
#include "tools/reply_folder.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace hmor::tools {

namespace fs = std::filesystem;

namespace {

// Positions within a record, which is a JSON array; the position time is absent where the kind has
// no such entry.
struct TimeIndices {
    std::size_t dataTime;
    std::optional<std::size_t> positionTime;
    std::size_t latitude;
    std::size_t longitude;
};

// Live and buffered records share one layout and parked ones have a shorter one. None tells the
// callers to leave the reply alone.
std::optional<TimeIndices> lf_indices(ReplyKind kind) {
    switch (kind) {
        case ReplyKind::live:
        case ReplyKind::buffered: return TimeIndices{10, 47, 1, 2};
        case ReplyKind::parked: return TimeIndices{5, std::nullopt, 0, 1};
        default: return std::nullopt;
    }
}

// The containers of a reply whose values are traffic records (Json: const or not).
template <typename Json>
std::vector<Json*> lf_recordContainers(Json& reply, ReplyKind kind) {
    // Buffered data holds buffers that hold the records, while for other kinds data is the
    // container itself. The pointers lead into the reply, so they last only while it is not
    // restructured around them.
    std::vector<Json*> containers;
    if (!reply.is_object()) return containers;
    const auto data = reply.find("data");
    if (data == reply.end() || !(data->is_object() || data->is_array())) return containers;
    if (kind != ReplyKind::buffered) {
        containers.push_back(&*data);
        return containers;
    }
    for (auto& buffer : *data) {
        if (buffer.is_object() || buffer.is_array()) containers.push_back(&buffer);
    }
    return containers;
}

// Values that are not arrays are skipped, so other entries beside the records do no harm.
template <typename Json, typename Visit>
void lf_forEachRecord(Json& reply, ReplyKind kind, const Visit& visit) {
    for (auto* container : lf_recordContainers(reply, kind)) {
        for (auto& record : *container) {
            if (record.is_array()) visit(record);
        }
    }
}

// The size is checked first because reading a const JSON array past its end is undefined.
std::optional<double> lf_number(const nlohmann::json& record, std::size_t index) {
    if (record.size() <= index || !record[index].is_number()) return std::nullopt;
    return record[index].get<double>();
}

// Keeps the number's type: the integer 100 shifted by 2.6 becomes 103, while a float is rounded to
// three decimals. Anything that is not a number stays as it is.
void lf_shift(nlohmann::json& value, double shift) {
    if (value.is_number_integer() || value.is_number_unsigned()) {
        value = static_cast<int64_t>(std::llround(value.get<double>() + shift));
    } else if (value.is_number_float()) {
        value = std::round((value.get<double>() + shift) * 1000.0) / 1000.0;
    }
}

std::string lf_readText(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("cannot read " + path.string());
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

}  // namespace

std::string_view gf_replyKindName(ReplyKind kind) {
    switch (kind) {
        case ReplyKind::buffered: return "buffered";
        case ReplyKind::live: return "live";
        case ReplyKind::parked: return "parked";
        case ReplyKind::weather: return "weather";
        case ReplyKind::nearestmetar: return "nearestmetar";
    }
    return "unknown";
}

ReplyFolder::ReplyFolder(const fs::path& folder) {
    if (!fs::is_directory(folder)) throw std::runtime_error("no folder of replies at " + folder.string());
    for (const ReplyKind kind : replyKinds) {
        const fs::path sub = folder / gf_replyKindName(kind);
        // A missing sub-folder means no replies of that kind, not an error.
        if (!fs::is_directory(sub)) continue;
        auto& files = files_[index(kind)];
        for (const auto& entry : fs::directory_iterator(sub)) {
            if (entry.is_regular_file() && entry.path().extension() == ".json") files.push_back(entry.path());
        }
        // Directory iteration has no fixed order, so sorting sets the order of play. It compares
        // text, which is why gf_writeReply() pads its numbers: 000002 sorts before 000010, but 10
        // would come before 2.
        std::sort(files.begin(), files.end());
    }
}

nlohmann::json ReplyFolder::reply(ReplyKind kind, std::size_t number) const {
    const fs::path& path = file(kind, number);
    // With exceptions turned off, bad JSON comes back as discarded, so it and a non-object end in
    // the same error, which names the file.
    auto reply = nlohmann::json::parse(lf_readText(path), nullptr, false);
    if (reply.is_discarded() || !reply.is_object()) throw std::runtime_error(path.string() + " is not a JSON object");
    return reply;
}

void gf_writeReply(const fs::path& folder, ReplyKind kind, std::size_t number, const nlohmann::json& reply) {
    const fs::path sub = folder / gf_replyKindName(kind);
    fs::create_directories(sub);
    const fs::path path = sub / fmt::format("{:06}.json", number);
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << reply.dump() << '\n';
    // Closing flushes the buffer, so a write that fails only at that point still shows in the
    // check below.
    out.close();
    if (!out) throw std::runtime_error("cannot write " + path.string());
}

std::optional<double> gf_newestDataTime(const nlohmann::json& reply, ReplyKind kind) {
    const auto indices = lf_indices(kind);
    if (!indices) return std::nullopt;
    std::optional<double> newest;
    lf_forEachRecord(reply, kind, [&](const nlohmann::json& record) {
        const auto time = lf_number(record, indices->dataTime);
        if (time && std::isfinite(*time) && (!newest || *time > *newest)) newest = time;
    });
    return newest;
}

// One shift for all records keeps the gaps between them: with the newest at 1000, another at 990
// and now at 5000, they become 5000 and 4990. Without any usable data time nothing changes, not
// even dataepoch.
void gf_moveDataTimesTo(nlohmann::json& reply, ReplyKind kind, double now) {
    const auto indices = lf_indices(kind);
    const auto newest = gf_newestDataTime(reply, kind);
    if (!indices || !newest) return;
    const double shift = now - *newest;
    lf_forEachRecord(reply, kind, [&](nlohmann::json& record) {
        // The size checks also keep short records short, since indexing a non-const JSON array
        // past its end would fill it up with nulls.
        if (record.size() > indices->dataTime) lf_shift(record[indices->dataTime], shift);
        if (indices->positionTime && record.size() > *indices->positionTime) lf_shift(record[*indices->positionTime], shift);
    });
    if (const auto epoch = reply.find("dataepoch"); epoch != reply.end()) lf_shift(*epoch, shift);
}

// Records lying exactly on an edge stay, and so does a record whose latitude or longitude is
// missing or no number.
void gf_keepInBox(nlohmann::json& reply, ReplyKind kind, const TrafficBox& box) {
    const auto indices = lf_indices(kind);
    if (!indices) return;
    const auto outside = [&](const nlohmann::json& record) {
        if (!record.is_array()) return false;
        const auto lat = lf_number(record, indices->latitude);
        const auto lon = lf_number(record, indices->longitude);
        if (!lat || !lon) return false;
        return *lat > box.top || *lat < box.bottom || *lon < box.left || *lon > box.right;
    };
    for (auto* container : lf_recordContainers(reply, kind)) {
        if (container->is_object()) {
            for (auto it = container->begin(); it != container->end();) {
                // Erasing invalidates the iterator, so the loop goes on from the one erase()
                // returns.
                it = outside(*it) ? container->erase(it) : std::next(it);
            }
        } else {
            auto& records = container->get_ref<nlohmann::json::array_t&>();
            std::erase_if(records, outside);
        }
    }
}

}  // namespace hmor::tools
