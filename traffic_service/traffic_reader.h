#pragma once
// The Traffic Reader: the buffered start and the live polling of the traffic around the user,
// the parked traffic of the park airport on the engine's request, the query box, and the
// parsing of each reply array into the records handed to the engine.
#include <nlohmann/json.hpp>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <limits>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/clock.h"
#include "core/geometry.h"
#include "core/guarded.h"
#include "traffic_service/live_parse_context.h"
#include "traffic_service/reader_end.h"
#include "traffic_service/reader_inputs.h"
#include "traffic_service/rt_client.h"
#include "traffic_service/traffic_records.h"

namespace qdr {

struct QueryBox {
    double top = 52.44;
    double bottom = 52.17;
    double left = 4.54;
    double right = 4.98;
};

// What one reply's parked arrays are checked against.
struct ParkedParseContext {
    std::string parkAirportCode;  // the prefix of its stands in the service's stand names
    std::string reservedStand;    // both in the airport file's naming
    std::string userStand;
    bool lightAircraft = true;
    bool highPerfAircraft = true;
    bool helicopters = true;
};

class TrafficReader : public RtClient {
public:
    TrafficReader();
    ~TrafficReader() override;

    // The reader loop; always false; end says why it ended (a requested stop, a status of the
    // service, a reply it cannot read).
    bool receive(ReaderEnd& end);
    // The one buffered request; true when the service gave its history, also one without any
    // aircraft (logged as such); false when the request failed or a stop was asked for.
    bool receiveBuffered(ReaderEnd& end);
    // The parked traffic request the engine asked for (reader thread).
    void parkedtraffic();

    LiveParseContext liveParseContext() const;
    ParkedParseContext parkedParseContext() const;
    // Parses one live array and appends at most one record to receivedTraffic.
    void processLine(const nlohmann::json& line, const LiveParseContext& context);
    // Parses one parked array (key: the hexadecimal id) and appends at most one record.
    void processParkedTrafficLine(const std::string& key, const nlohmann::json& line,
                                  const ParkedParseContext& context, std::vector<ParkedTrafficRecord>& parked);

    // Moves the callsigns and traffic ids collected while bufferDone was set to the engine, those
    // seen within the last collectWindow only (what the service no longer reports is not live),
    // and clears the collect flag.
    void takeCollected(std::set<std::string>& callsigns, std::set<uint32_t>& trafficIds);
    static constexpr std::chrono::minutes collectWindow{2};

    // Prepares the reader for the next run (no reader thread may run).
    void resetForRun();

    // Engine side of the parked exchange: the box, the request and the answer.
    struct ParkedAnswer {
        uint64_t sequence = 0;
        int32_t status = -1;
        std::vector<ParkedTrafficRecord> records;
    };
    // The engine's request: a new sequence number for the box; the reader takes the flag.
    uint64_t requestParked(const QueryBox& box);
    // The answer to request sequence, moved out when it has come; empty while pending.
    std::optional<ParkedAnswer> takeParkedAnswer(uint64_t sequence);

    // Engine thread: the last parked result, emptied when a request starts.
    std::vector<ParkedTrafficRecord> parkedRecords;
    std::atomic<bool> trafficLampOn{false};
    Guarded<QueryBox> liveBox;
    Guarded<LatLon> queryCentre;
    Guarded<LatLon> boxCentre;
    std::atomic<double> boxRange{-1.0};
    CurlHandle trcurl_;
    CurlHandle ptcurl_;
    std::string trafficReply;
    std::vector<TrafficRecord> receivedTraffic;
    Guarded<std::optional<double>> parkElevation;
    std::atomic<int32_t> qnh{1013};
    std::atomic<int64_t> receivedCount{0};
    std::atomic<int32_t> parkedStatus{-1};
    std::atomic<bool> bufferDone{false};
    std::atomic<bool> parkedRequest{false};
    std::atomic<bool> firstTrafficSeen{false};
    std::atomic<bool> blockArmed{true};

private:
    void liveRound(ReaderEnd& end, bool& leave);
    void handleLiveReply(const nlohmann::json& reply);
    // A new reply: its newest data time so far is none.
    void beginReply();
    void handOverLive();
    // The snapshots of a buffered reply's data, the oldest first; the number of records read.
    std::size_t handOverBuffered(const nlohmann::json& reply, const nlohmann::json& data);
    void collect(const std::string& callsign, uint32_t trafficId);
    void blockCallsign(const LiveParseContext& context, uint32_t trafficId);
    int32_t fetchParked(const QueryBox& box, std::vector<ParkedTrafficRecord>& parked);

    std::string lastBlockedCallsign_;
    double replyNewestDataTime_ = std::numeric_limits<double>::lowest();
    // When each was last seen; what is older than collectWindow is forgotten as it goes, so the
    // sets stay small however long the flag stays set (a cruise of hours before the next fill).
    std::mutex collectMutex_;
    std::unordered_map<std::string, SteadyTime> collectedCallsigns_;
    std::unordered_map<uint32_t, SteadyTime> collectedTrafficIds_;
    SteadyTime lastCollectPrune_{};
    std::mutex parkedMutex_;
    QueryBox parkedBox_;
    uint64_t parkedSequence_ = 0;
    std::optional<ParkedAnswer> parkedAnswer_;
};

extern TrafficReader trafficReader;

// Recomputes the live query box around the engine's user position and the query range.
void gf_setQueryBox();
// Engine thread: one request for the parked traffic around the park airport, which the engine
// polls instead of waiting for the reader, so its ticks go on while the service answers.
class ParkedTrafficFetch {
public:
    enum class State { idle, pending, received, failed };
    // Asks the reader (an earlier request of this fetch is abandoned); the answer must come
    // within the limit on the clock seam.
    void start(std::chrono::milliseconds limit = std::chrono::seconds(10));
    // Pending until the reader answers or the limit passes. Received: trafficReader.parkedRecords
    // hold the records, filtered and sorted youngest first. Failed: a time-out or an error answer,
    // logged (a refused request, 400 or 403, also as the status message).
    State poll();
    // Forgets the request; a late answer to it is dropped.
    void abandon();
    State state() const { return state_; }

private:
    uint64_t sequence_ = 0;
    SteadyTime deadline_{};
    std::chrono::milliseconds limit_{0};
    State state_ = State::idle;
};

// Engine thread: asks the reader for the parked traffic around the park airport and waits for
// it; true when parkedRecords hold it, filtered and sorted youngest first.
bool gf_getParkedTraffic(std::chrono::milliseconds limit = std::chrono::seconds(10));

}  // namespace qdr
