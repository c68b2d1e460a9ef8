#pragma once
// The Weather Reader: the nearest METAR station, then the weather at the user's position with
// it, and the QNH published to the aircraft motion, the record parser and the window. Its
// RtClient part is also the login session.
#include <nlohmann/json_fwd.hpp>

#include <atomic>
#include <cstdint>
#include <string>

#include "traffic_service/reader_end.h"
#include "traffic_service/rt_client.h"

namespace qdr {

class WeatherReader : public RtClient {
public:
    WeatherReader();
    ~WeatherReader() override;

    // The reader loop; always false; end says why it ended (a requested stop, a status of the
    // service, a reply it cannot read).
    bool receive(ReaderEnd& end);
    // One nearest-METAR request; true when a station is known; end is set when the service
    // answered with another status or the reply cannot be read. Always waits wrrl before it
    // returns.
    bool nearestmetar(ReaderEnd& end);

    // Prepares the reader for the next run (no reader thread may run).
    void resetForRun();

    std::atomic<bool> weatherLampOn{false};
    CurlHandle wrcurl_;
    CurlHandle nmcurl_;
    std::string weatherReply;
    std::string metarStation;
    std::atomic<int32_t> qnh{1013};
    std::atomic<bool> weatherOk{false};

private:
    void weatherRound(ReaderEnd& end, bool& leave);
    void publishQnh(int32_t value);
};

extern WeatherReader weatherReader;

// The QNH in hPa of a weather reply's "data"; 1013 when none can be found.
int32_t extractQNH(const nlohmann::json& data);

}  // namespace qdr
