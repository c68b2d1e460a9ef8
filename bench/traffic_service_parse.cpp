// A live traffic reply of 1,000 aircraft turned into traffic records: the JSON parse and the
// record rules together, and the record rules alone on a parsed reply.
#include <benchmark/benchmark.h>
#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <random>
#include <string>

#include "traffic_service/traffic_reader.h"

namespace {

// Builds one synthetic traffic reply as JSON text and times how it becomes records in a
// TrafficReader. One benchmark parses the text on every pass and then applies the record rules;
// the other parses once beforehand and repeats the rules alone, so the difference between them is
// roughly the cost of the JSON. Both use the same seeded reply and the same context.
constexpr int aircraftCount = 1000;

const char* const types[] = {"A320", "B738", "A21N", "B77W", "E190", "A359", "B789", "CRJ9"};
const char* const airports[] = {"EHAM", "EGLL", "EDDF", "LFPG", "LEMD", "EIDW", "LIRF", "KJFK"};

// A reply as the service sends it: an object of 48-value arrays keyed by the hexadecimal id.
std::string lf_makeReply() {
    std::mt19937 random(42);
    std::uniform_real_distribution<double> offset(-0.6, 0.6);
    nlohmann::json data = nlohmann::json::object();
    for (int i = 0; i < aircraftCount; ++i) {
        // Steps of 37 keep the ids distinct, which matters because they are the object's keys:
        // aircraft 0 is 400000, aircraft 1 is 400025.
        const std::string id = fmt::format("{:06x}", 0x400000 + i * 37);
        const bool onGround = i % 10 == 0;
        const double altitude = onGround ? 0.0 : 1000.0 + (random() % 38000);
        nlohmann::json a = nlohmann::json::array();
        a.push_back(id);
        a.push_back(onGround ? 52.3086 + offset(random) / 20 : 52.30 + offset(random));
        a.push_back(onGround ? 4.7639 + offset(random) / 20 : 4.76 + offset(random));
        a.push_back(static_cast<double>(random() % 3600) / 10.0);
        a.push_back(altitude);
        a.push_back(onGround ? 12.0 : 180.0 + random() % 300);
        a.push_back("4721");
        a.push_back("F-EHAM2");
        a.push_back(types[i % 8]);
        a.push_back(fmt::format("PH-{:03}", i));
        a.push_back(1718000000.0 + (random() % 100) / 10.0);
        a.push_back(airports[i % 8]);
        // Three places further on in a list of eight, so the two airports of an aircraft always
        // differ: number 6 gets LIRF and EGLL.
        a.push_back(airports[(i + 3) % 8]);
        a.push_back(fmt::format("KLM{}", 100 + i));
        a.push_back(0);
        // The cast to int comes before the subtraction because the generator's values are unsigned
        // and would wrap below zero. The result runs from -2000 to 1999.
        a.push_back(static_cast<double>(static_cast<int>(random() % 4000) - 2000));
        a.push_back(fmt::format("KLM{}", 100 + i));
        a.push_back(i % 3 == 0 ? "mlat" : "adsb_icao");
        a.push_back(altitude + 125);
        a.push_back(altitude);
        a.push_back(onGround ? -1 : 250 + static_cast<int>(random() % 200));
        a.push_back(0.79);
        a.push_back(0.0);
        a.push_back(static_cast<double>(random() % 50) / 10.0 - 2.5);
        a.push_back(72.5);
        a.push_back(static_cast<double>(random() % 3600) / 10.0);
        a.push_back(73.1);
        a.push_back(-0.03);
        // This is the 29th value; the loop below adds 19 more, alternating 1.5 and null, to reach
        // the 48 that lf_parseRecords asks for.
        a.push_back("A3");
        while (a.size() < 48) a.push_back(a.size() % 2 == 0 ? nlohmann::json(nullptr) : nlohmann::json(1.5));
        data[id] = std::move(a);
    }
    return nlohmann::json{{"status", 200}, {"rrl", 2000}, {"data", std::move(data)}}.dump();
}

qdr::LiveParseContext lf_context() {
    qdr::LiveParseContext context;
    context.queryCentre = {52.30, 4.76};
    // Airborne aircraft are scattered by up to 0.6 degrees each way, about 36 nm in latitude and
    // 22 nm in longitude, so the far corners lie some 42 nm out, just beyond this range.
    context.rangeNm = 40.0;
    context.parkAirportSet = true;
    context.parkAirportPosition = {52.3086, 4.7639};
    context.parkAirportElevation = -11.0;
    context.referenceElevation = -11.0;
    return context;
}

// Clears first, so that each pass starts without the records of the last one. Iterating the object
// yields its values without the keys, and entries of another size than 48 are skipped. The reply
// must contain "data", as a const lookup does not add it.
void lf_parseRecords(qdr::TrafficReader& reader, const nlohmann::json& reply, const qdr::LiveParseContext& context) {
    reader.receivedTraffic.clear();
    for (const auto& line : reply["data"]) {
        if ((line.is_array() || line.is_object()) && line.size() == 48) reader.processLine(line, context);
    }
}

void BM_TrafficReplyToRecords(benchmark::State& state) {
    const std::string text = lf_makeReply();
    const auto context = lf_context();
    qdr::TrafficReader reader;
    for (auto _ : state) {
        const auto reply = nlohmann::json::parse(text);
        lf_parseRecords(reader, reply, context);
        benchmark::DoNotOptimize(reader.receivedTraffic.data());
    }
    // Counts the records of the last pass only, not a sum over all passes.
    state.counters["records"] = static_cast<double>(reader.receivedTraffic.size());
    state.counters["reply_bytes"] = static_cast<double>(text.size());
}
BENCHMARK(BM_TrafficReplyToRecords)->Unit(benchmark::kMillisecond);

void BM_RecordRulesOnly(benchmark::State& state) {
    const auto reply = nlohmann::json::parse(lf_makeReply());
    const auto context = lf_context();
    qdr::TrafficReader reader;
    for (auto _ : state) {
        lf_parseRecords(reader, reply, context);
        benchmark::DoNotOptimize(reader.receivedTraffic.data());
    }
    state.counters["records"] = static_cast<double>(reader.receivedTraffic.size());
}
BENCHMARK(BM_RecordRulesOnly)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
