// The whole airport scan over a generated tree of 1,000 scenery files (5,000 airports, about
// 100 MB) in 50 packages, with the file system's cache warm and two scan workers: walk, header
// test, airport records, publisher search, 5,000 generated airport files, scan log and the zip
// of the unrecognised ones. BM_AirportScan starts each scan without earlier output (removed
// while the clock is stopped); BM_AirportRescan includes removing the previous scan's files,
// whose cost depends on the file system (online discard makes each deletion slow).
#include <benchmark/benchmark.h>

#include <filesystem>

#include "airport_scan/airport_scan.h"
#include "airport_scan/tblo_zip.h"
#include "airports/airports_db.h"
#include "airports/apf_paths.h"
#include "bench/bench_folder.h"
#include "core/app_shell.h"
#include "core/dbase.h"
#include "core/log.h"
#include "core/settings_keys.h"
#include "tools/bgl_builder.h"

namespace fs = std::filesystem;

namespace {

constexpr hmor::tools::BglTreeShape shape{50, 1000, 5, 60, 16000};

// parameters.xml (SCAN_AIRPORTS is saved at the end of a scan) goes below the temporary folder.
struct BenchSetup {
    hmor::bench::BenchFolder folder;
    fs::path root = folder.path();
    uintmax_t bytes = 0;

    BenchSetup() {
        const auto idents = hmor::tools::writeBglTree(root / "Community", shape);
        for (const auto& entry : fs::recursive_directory_iterator(root / "Community")) {
            if (entry.is_regular_file()) bytes += entry.file_size();
        }
        folder.enterProgramFolder();
        qdr::supportedAirportCodes.insert(idents.begin(), idents.end());
        qdr::dbasePublishers = {{"Aerosoft", "aerosoft-"}, {"FlyTampa", "flytampa"}};
        qdr::SIM_CHOICE.value.set("MSFS 2020");
        qdr::scanWorkersMax.store(2);
        qdr::scanWorkersActive.store(0);
    }
};

const BenchSetup& lf_setup() {
    static const BenchSetup setup;
    return setup;
}

void lf_removeOutput() {
    std::error_code ec;
    fs::remove_all(qdr::airportsFolder, ec);
    fs::remove_all(qdr::tbloFolder, ec);
}

void lf_counters(benchmark::State& state, const BenchSetup& setup) {
    std::size_t written = 0;
    for (const auto& entry : fs::directory_iterator(qdr::myThirdpartyFolder)) written += entry.is_regular_file() ? 1 : 0;
    const auto iterations = static_cast<double>(state.iterations());
    state.counters["airport files"] = static_cast<double>(written);
    state.counters["files/s"] = benchmark::Counter(shape.files * iterations, benchmark::Counter::kIsRate);
    state.counters["MB/s"] =
        benchmark::Counter(static_cast<double>(setup.bytes) / 1e6 * iterations, benchmark::Counter::kIsRate);
    state.counters["MB"] = static_cast<double>(setup.bytes) / 1e6;
}

void lf_scan(benchmark::State& state, const std::vector<fs::path>& folders) {
    if (qdr::gf_scanAirportFolders(folders) != qdr::AirportScanOutcome::found) state.SkipWithError("scan failed");
}

void BM_AirportScan(benchmark::State& state) {
    const auto& setup = lf_setup();
    const std::vector<fs::path> folders = {setup.root / "Community"};
    qdr::gf_scanAirportFolders(folders);  // warms the file system's cache
    for (auto _ : state) {
        state.PauseTiming();
        lf_removeOutput();
        state.ResumeTiming();
        lf_scan(state, folders);
    }
    lf_counters(state, setup);
}

void BM_AirportRescan(benchmark::State& state) {
    const auto& setup = lf_setup();
    const std::vector<fs::path> folders = {setup.root / "Community"};
    qdr::gf_scanAirportFolders(folders);
    for (auto _ : state) lf_scan(state, folders);
    lf_counters(state, setup);
}

BENCHMARK(BM_AirportScan)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_AirportRescan)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
