// Loading a park airport's file of 512 stands with 20 flights each, merged with a learned file
// of the same size, numbered and linked; and decrypting and reading an airports database of
// 40,000 airports.
#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>

#include "airports/airports_db.h"
#include "airports/apf_paths.h"
#include "airports/park_airport.h"
#include "airports/stands.h"
#include "bench/bench_folder.h"
#include "core/dbase.h"
#include "tools/stream_encrypt.h"

namespace fs = std::filesystem;

namespace {

// At 32 stands a row in lf_writeAirportFile this makes 16 full rows, and with flightsPerStand each
// of the two files holds 10,240 flights.
constexpr int standCountInFile = 512;
constexpr int flightsPerStand = 20;
// Must stay below 26^4 = 456,976, the number of different four-letter codes DatabaseFolder can
// form.
constexpr int airportCount = 40'000;

// Placed directly below the root element by both generators, the airport files as well as the
// airports database.
const char* const meta =
    R"(<meta><info name="author" value="HMOR"/><info name="version" value="11.10.9"/>)"
    R"(<info name="copyright" value="Copyright HMOR developers"/><info name="sim" value="1"/></meta>)";

using hmor::bench::BenchFolder;

// Stands on a grid of about 60 m along a line of aprons; every stand holds flights of other
// airlines, days and half-hours. The learned file gives each stand other flights than the
// archived one, so that all of them are merged.
void lf_writeAirportFile(const fs::path& path, bool learned) {
    // Fixed seeds make repeated runs of one build read the same input, while the two different
    // seeds give the two files different flights.
    std::mt19937 random(learned ? 11 : 7);
    std::ofstream out(path, std::ios::binary);
    out << "<?xml version=\"1.0\"?>\n<root>\n"
        << meta << "\n<parameters>\n"
        << R"(<parameter name="airport_name" value="Bench Airport"/>)"
        << R"(<parameter name="publisher" value="Bench Maker"/>)";
    // The two kinds of file carry different parameters besides the shared name and publisher.
    if (learned) {
        out << R"(<parameter name="RANGE" value="25"/><parameter name="WEEK" value="true"/>)"
            << R"(<parameter name="MAX_FIT" value="20"/><parameter name="parking_percentage" value="60"/>)";
    } else {
        out << R"(<parameter name="altitude" value="-11"/><parameter name="Qf_real" value="50"/>)"
            << R"(<parameter name="Qf_soft" value="10"/>)";
    }
    out << "\n</parameters>\n<parkpositions>\n";
    for (int i = 0; i < standCountInFile; ++i) {
        // The integer division is intended: it gives the row and the remainder gives the column.
        // Stand 33 is in row 1, column 1, and so lies at 52.3006, 4.7609.
        const double latitude = 52.30 + (i / 32) * 0.0006;
        const double longitude = 4.76 + (i % 32) * 0.0009;
        if (learned) {
            // A learned stand has no position of its own, only the id it shares with the archived
            // stand. Every eighth one, 64 in all, also brings a changed radius.
            out << fmt::format(R"(<parkpos id="S{}"{}>)", i,
                               i % 8 == 0 ? R"( radius_change="true" radius="31.0")" : "");
        } else {
            // Headings run from 0 to 359 and radii from 18 to 42.
            out << fmt::format(
                R"(<parkpos id="S{}" latitude="{:.6f}" longitude="{:.6f}" heading="{}.0" radius="{}.0" cargo="false" ramp="true">)",
                i, latitude, longitude, random() % 360, 18 + random() % 25);
        }
        for (int f = 0; f < flightsPerStand; ++f) {
            // Starts run from 0 to 39 and the end lies 1 to 7 later, so it is at most 46 and no
            // flight wraps past the end of the day.
            const int first = static_cast<int>(random() % 40);
            // The number wraps at 1000, so stand 50 begins again at 000 and a registration comes
            // up about ten times in a file. The letter A or L keeps the registrations of the two
            // files apart.
            out << fmt::format(R"(<opt reg="PH-{}{:03}" airl="A{:02}" type="B738" day="{}" hh="{}:{}" cs="A{:02}{}"/>)",
                               learned ? "L" : "A", (i * flightsPerStand + f) % 1000, random() % 60, 1 + random() % 7,
                               first, first + 1 + random() % 7, random() % 60, random() % 900);
        }
        out << "</parkpos>\n";
    }
    out << "</parkpositions>\n</root>\n";
}

// An aircraft database of 100,000 registrations, among them every other one of the files'.
void lf_fillAircraftDatabase() {
    std::vector<qdr::DbaseRec> records;
    records.reserve(100'000);
    // 500 passes with two records each give 1,000 records. Those with a number divisible by 4 in
    // the A series also get KLC as a further code.
    for (int i = 0; i < 1000; i += 2) {
        records.push_back({fmt::format("PH-A{:03}", i), "KLM", "B738", i % 4 == 0 ? "KLC" : "", false});
        records.push_back({fmt::format("PH-L{:03}", i), "KLM", "E190", "", false});
    }
    // The condition looks at the size of the table, not at i, so exactly as many records are added
    // as are missing: 99,000, from D-00000 to D-98999.
    for (int i = 0; static_cast<int>(records.size()) < 100'000; ++i)
        records.push_back({fmt::format("D-{:05}", i), "DLH", "A320", "", false});
    // The records were appended with PH-A and PH-L alternating and D- last. Sorting brings them
    // into ascending order of registration before the table is handed over.
    std::sort(records.begin(), records.end(), [](const auto& a, const auto& b) { return a.reg < b.reg; });
    qdr::dbaseRecords = std::move(records);
}

void BM_ReadApfWithLearnedFile(benchmark::State& state) {
    // Has to come before any file is written, because it changes the current folder: the relative
    // path given to gf_readApf below is looked up from there.
    const BenchFolder folder;
    lf_fillAircraftDatabase();
    fs::create_directories(qdr::myThirdpartyFolder);
    // The last folder has the same name as the publisher parameter in the archived file.
    const fs::path learnedFolder = qdr::learnedFolder / "thirdparty" / "Bench Maker";
    fs::create_directories(learnedFolder);
    lf_writeAirportFile(qdr::myThirdpartyFolder / "BNCH.xml", false);
    lf_writeAirportFile(learnedFolder / "BNCH.xml", true);
    // Uses the code of the two files and the position of the first stand in the grid, and is set
    // once, before the first read.
    qdr::gf_setParkAirport({"BNCH", "", 52.3, 4.76, 0.0, 1});
    std::size_t flights = 0;
    for (auto _ : state) {
        // Discarding the previous airport's stands is the caller's work before a read.
        state.PauseTiming();
        qdr::gf_clearStands();
        state.ResumeTiming();
        // An empty text means success; any other text is reported as the reason for skipping, and
        // the loop then ends.
        const std::string error = qdr::gf_readApf("airports/my_thirdparty/BNCH.xml");
        if (!error.empty()) state.SkipWithError(error.c_str());
    }
    // Counted after the loop, so the totals describe the last read and cost no measured time.
    for (const auto& stand : qdr::standList) flights += stand.options.size();
    std::size_t links = 0;
    for (const auto& stand : qdr::standList) links += stand.adjacent.size();
    state.counters["stands"] = static_cast<double>(qdr::standList.size());
    state.counters["flights"] = static_cast<double>(flights);
    state.counters["adjacent"] = static_cast<double>(links);
    // The read works on the program's global state, so parameters, airport and aircraft table are
    // reset for whatever runs next in this process.
    qdr::gf_restoreApfParameters();
    qdr::parkAirportLoaded = false;
    qdr::gf_resetParkAirportFile();
    qdr::dbaseRecords.clear();
}
BENCHMARK(BM_ReadApfWithLearnedFile)->Unit(benchmark::kMillisecond);

class DatabaseFolder {
public:
    DatabaseFolder() {
        std::mt19937 random(5);
        std::string xml = "<?xml version=\"1.0\"?>\n<root>\n";
        xml += meta;
        xml += "\n<airports>\n";
        for (int i = 0; i < airportCount; ++i) {
            std::string code(4, 'A');
            // Writes i in base 26 from the last letter to the first: 0 becomes AAAA, 27 becomes
            // AABB.
            for (int n = i, k = 3; k >= 0; --k, n /= 26)
                code[static_cast<std::size_t>(k)] = static_cast<char>('A' + n % 26);
            // Every third airport has an empty iata code, the others use their last three letters.
            // These repeat after 17,576 airports: numbers 2 and 17,578 both get AAC. Latitudes
            // stay within 60 degrees of the equator.
            xml += fmt::format(R"(<airport code="{}" iata="{}" lat="{:.4f}" lon="{:.4f}" alt="{}" stands="{}"/>)"
                               "\n",
                               code, i % 3 == 0 ? "" : code.substr(1), -60.0 + (random() % 1200000) / 10000.0,
                               -180.0 + (random() % 3600000) / 10000.0, random() % 8000, random() % 4);
        }
        xml += "</airports>\n</root>\n";
        // Taken before encryption, so the counter reports the size of the text and not that of the
        // file.
        plainBytes_ = xml.size();
        // The stream is a temporary object, so the file is flushed and closed at the end of this
        // statement, before anything reads it.
        std::ofstream(folder_.path() / "airports.enc", std::ios::binary) << qdr::tools::gf_encryptBytes(xml);
    }
    const fs::path& path() const { return folder_.path(); }
    std::size_t plainBytes() const { return plainBytes_; }

private:
    // Being a member, it is constructed before the constructor's body writes into it, and the
    // folder lasts as long as this object.
    BenchFolder folder_;
    std::size_t plainBytes_ = 0;
};

void BM_ReadAirportsDatabase(benchmark::State& state) {
    const DatabaseFolder folder;
    for (auto _ : state) {
        // Unlike the clearing of the stands above, this is part of the measured time. It makes
        // each pass start from an empty table.
        qdr::gf_clearAirports();
        benchmark::DoNotOptimize(qdr::gf_readAirportsIn(folder.path()));
    }
    // Has to be read before the table is cleared below.
    state.counters["airports"] = static_cast<double>(qdr::airportTable.size());
    state.counters["plain_MB"] = static_cast<double>(folder.plainBytes()) / 1e6;
    qdr::gf_clearAirports();
}
BENCHMARK(BM_ReadAirportsDatabase)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
