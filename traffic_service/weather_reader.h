#pragma once
// The Weather Reader: the nearest METAR station, then the weather at the user's position with
// it, and the QNH published to the aircraft motion, the record parser and the window. Its
// RtClient part is also the login session.
#include <nlohmann/json_fwd.hpp>

#include <atomic>
#include <cstdint>
#include <string>

#include "traffic_service/rt_client.h"

namespace qdr {

class WeatherReader : public RtClient {
public:
    WeatherReader();
    ~WeatherReader() override;

    // The reader loop; always false; code is 9999 after a requested stop, else the service
    // status that ended it.
    bool receive(int32_t& code);
    // One nearest-METAR request; true when a station is known. Always waits wrrl before it returns.
    bool nearestmetar(int32_t& code);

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
    void weatherRound(int32_t& code, bool& leave);
    void publishQnh(int32_t value);
};

extern WeatherReader weatherReader;

// The QNH in hPa of a weather reply's "data"; 1013 when none can be found.
int32_t extractQNH(const nlohmann::json& data);

}  // namespace qdr
