// The whole livery scan over a generated Community folder of 20,000 liveries in 2,000
// aircraft.cfg files (4 packages), with the file system's cache warm: walk with two scan
// workers, correction from the aircraft database, cache file and report files.
#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "bench/bench_folder.h"
#include "core/app_shell.h"
#include "core/dbase.h"
#include "core/log.h"
#include "liveries/livery_cache.h"
#include "liveries/livery_data.h"
#include "liveries/livery_walk.h"
#include "liveries/scan_lists.h"
#include "liveries/scan_reports.h"
#include "tools/community_generator.h"
#include "tools/stream_encrypt.h"

namespace fs = std::filesystem;

namespace {

// Writes a synthetic Community folder and a matching encrypted aircraft database to disk, then
// times complete livery scans over them. BenchSetup prepares files, database and worker limits
// once; lf_scanOnce then takes the shared list scannedLiveries through search, correction,
// sorting, removal of duplicates and writing. That list is global, so every scan empties it at the
// start and again before the reports.
constexpr hmor::tools::CommunityShape shape{4, 5000, 10};
constexpr int aircraftCfgFiles = shape.packages * shape.liveriesPerPackage / shape.liveriesPerFile;

// The comma depends on the text so far, not on the position: A320 and B738 give "A320,B738", but
// an empty first item leaves no comma behind.
std::string lf_join(const std::vector<std::string>& items) {
    std::string text;
    for (const auto& item : items) text += (text.empty() ? "" : ",") + item;
    return text;
}

// An aircraft database that knows the generated types and airlines, with 57,000 registrations:
// every tenth generated livery's own (one in ten of those with another type) and fillers.
std::string lf_benchDbaseXml() {
    const auto types = lf_join(hmor::tools::syntheticTypes());
    std::string xml = fmt::format(
        "<root><aircrafts><aircraft types=\"{0}\"/></aircrafts><high_performance><hpf types=\"F16\"/></high_performance>"
        "<heavy><hvy types=\"B77W,B789,B744,A359,A333\"/></heavy><large><lar types=\"A320,A20N,A319,A321,B738,B38M\"/></large>"
        "<buzjet><bzj types=\"C25C\"/></buzjet><rotorcraft><rot types=\"EC35\"/></rotorcraft>"
        "<cargo_types><cargo_type types=\"B744\"/></cargo_types><ICAO_airlines><ICAO codes=\"{1}\"/></ICAO_airlines>"
        "<cargo_operators><ICAO codes=\"SAA\"/></cargo_operators><simaddons20><simaddon20 arpts=\"EDDF\"/></simaddons20><dbase>",
        types, lf_join(hmor::tools::syntheticAirlines()));
    const int liveries = shape.packages * shape.liveriesPerPackage;
    for (int i = 0; i < 57000; ++i) {
        // Of the 20,000 livery numbers every tenth gets an SY- entry, 2,000 in all, and 200 of
        // these are B738: 100 gives SY-000100 as B738, 110 gives SY-000110 as A320.
        if (i < liveries && i % 10 == 0) {
            xml += fmt::format("<db reg=\"SY-{:06}\" airl=\"SAA\" type=\"{}\" opr=\"\"/>", i, i % 100 == 0 ? "B738" : "A320");
        } else {
            xml += fmt::format("<db reg=\"ZZ-{:06}\" airl=\"SAB\" type=\"A320\" opr=\"\"/>", i);
        }
    }
    return xml + "</dbase></root>";
}

struct BenchSetup {
    hmor::bench::BenchFolder folder;
    // Initialised from folder, so it must stay declared after it.
    fs::path root = folder.path();
    std::vector<fs::path> packages;

    BenchSetup() {
        packages = hmor::tools::writeSyntheticCommunity(root / "Community", shape);
        const fs::path program = folder.enterProgramFolder();
        fs::create_directories(program / "output" / "info");
        // The stream is a temporary that closes at the end of this statement, so the file is
        // complete before it is read back below.
        std::ofstream(root / "dbase.enc", std::ios::binary) << qdr::tools::gf_encryptBytes(lf_benchDbaseXml());
        qdr::gf_clearDbase();
        // Without the database the correction step would have nothing to work with and the timing
        // would mean little, so the run stops here.
        if (!qdr::gf_readDbaseIn(root)) throw std::runtime_error("benchmark database not read");
        qdr::scanWorkersMax.store(2);
        qdr::scanWorkersActive.store(0);
    }
};

std::size_t lf_scanOnce(const BenchSetup& setup) {
    qdr::LiveryScanSession session;
    qdr::scannedLiveries.clear();
    qdr::gf_removeOldReports();
    int32_t rank = 0;
    // The four packages get ranks 1 to 4; from the tenth package on, the rank would stay at 10.
    for (const auto& package : setup.packages) qdr::gf_searchLiveriesinFolder(std::min(++rank, 10), package);
    qdr::gf_convertLiveriesByDbase();
    qdr::gf_sortLiveries(qdr::scannedLiveries);
    // std::unique drops only neighbouring duplicates, so the sort must come first, and the
    // correction before that because it can change what is compared.
    qdr::scannedLiveries.erase(std::unique(qdr::scannedLiveries.begin(), qdr::scannedLiveries.end()),
                               qdr::scannedLiveries.end());
    qdr::gf_writeLiveriesScanned(1);
    // Taken before the list is emptied, as it is the scan's result.
    const auto count = qdr::scannedLiveries.size();
    qdr::scannedLiveries.clear();
    qdr::gf_writeScanReports();
    return count;
}

void BM_LiveryScan(benchmark::State& state) {
    static const BenchSetup setup;
    std::size_t liveries = lf_scanOnce(setup);  // warms the file system's cache
    for (auto _ : state) liveries = lf_scanOnce(setup);
    state.counters["liveries"] = static_cast<double>(liveries);
    // Five iterations count as 10,000 files, divided by the elapsed time.
    state.counters["files/s"] =
        benchmark::Counter(static_cast<double>(aircraftCfgFiles) * static_cast<double>(state.iterations()),
                           benchmark::Counter::kIsRate);
}

// Wall-clock time, because CPU time of the calling thread would leave out the scan workers.
BENCHMARK(BM_LiveryScan)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

}  // namespace

BENCHMARK_MAIN();
