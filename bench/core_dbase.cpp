// Decrypting and reading an aircraft database of 100,000 registrations.
#include <benchmark/benchmark.h>
#include <fmt/format.h>
#include <stdlib.h>
#include <sys/resource.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>

#include "core/dbase.h"
#include "tools/stream_encrypt.h"

namespace fs = std::filesystem;

namespace {

// Has to stay below 26^4 = 456,976, or lf_uniqueLetters would repeat and registrations could occur
// twice.
constexpr int registrationCount = 100'000;

// The prefixes differ in length and some end in a letter, so the registrations have five to seven
// characters.
constexpr std::array<const char*, 12> prefixes = {"D-A", "G-", "F-G", "EI-", "OH-", "PH-", "N", "C-F", "VH-", "JA", "B-", "9V-"};
// Both lists serve twice, for the type sections at the head of the file and for the registrations,
// so each registration has a type the file also declares.
constexpr std::array<const char*, 8> heavyTypes = {"A332", "A333", "A359", "A388", "B744", "B77W", "B788", "B789"};
constexpr std::array<const char*, 8> largeTypes = {"A319", "A320", "A321", "A20N", "B737", "B738", "B38M", "E190"};

// Unlike lf_uniqueLetters, this may return the same text more than once.
std::string lf_letters(std::mt19937& random, int count) {
    std::string text;
    for (int i = 0; i < count; ++i) text += static_cast<char>('A' + random() % 26);
    return text;
}

// Four letters that differ for every number below 26^4.
std::string lf_uniqueLetters(int number) {
    // The first letter changes fastest: 1 gives BAAA, 26 gives ABAA and 27 gives BBAA.
    std::string text(4, 'A');
    for (auto& letter : text) {
        letter = static_cast<char>('A' + number % 26);
        number /= 26;
    }
    return text;
}

// A database shaped like the shipped one: a few hundred types and airlines, wingspans,
// fixes and publishers, and the registrations.
void lf_writeDatabase(const fs::path& path) {
    // The fixed seed gives repeated runs of one build the same database.
    std::mt19937 random(42);
    std::ofstream out(path, std::ios::binary);
    out << "<?xml version=\"1.0\"?>\n<root>\n<aircrafts>\n";
    std::vector<std::string> types(heavyTypes.begin(), heavyTypes.end());
    types.insert(types.end(), largeTypes.begin(), largeTypes.end());
    // Together with the 16 real types this makes 316. The range T000 to T299 covers the T types
    // named in the fixed sections below.
    for (int i = 0; i < 300; ++i) types.push_back(fmt::format("T{:03}", i));
    for (const auto& type : types) out << "<aircraft types=\"" << type << "\"/>\n";
    out << "</aircrafts>\n<high_performance><hpf types=\"F16,EUFI\"/></high_performance>\n<heavy>";
    for (const auto* type : heavyTypes) out << "<hvy types=\"" << type << "\"/>";
    out << "</heavy>\n<large>";
    for (const auto* type : largeTypes) out << "<lar types=\"" << type << "\"/>";
    out << "</large>\n<buzjet><bzj types=\"T001,T002,T003\"/></buzjet>\n<rotorcraft><rot types=\"T010,T011\"/></rotorcraft>\n"
           "<cargo_types><cargo_type types=\"B744,T020\"/></cargo_types>\n"
           "<similar_types><similar types=\"A320,B738,A20N\"/><similar types=\"B788,B789,A359\"/></similar_types>\n"
           "<ICAO_airlines>";
    // Kept in a vector because the cargo operators and the registrations further down take their
    // codes from it.
    std::vector<std::string> airlines;
    for (int i = 0; i < 1000; ++i) airlines.push_back(lf_letters(random, 3));
    for (const auto& airline : airlines) out << "<ICAO codes=\"" << airline << "\"/>";
    out << "</ICAO_airlines>\n<cargo_operators><ICAO codes=\"" << airlines[0] << "\"/></cargo_operators>\n<publishers>";
    for (int i = 0; i < 200; ++i) out << fmt::format("<pub names=\"Publisher{0},publisher{0}-\"/>", i);
    out << "</publishers>\n<wingspans>";
    // Each type gets a wingspan between 10 and 79 metres.
    for (const auto& type : types) out << fmt::format("<wingspan type=\"{}\" meters=\"{}\"/>", type, 10 + random() % 70);
    out << "</wingspans>\n<fixes>";
    // With 316 types the remainder never wraps here: W000 is corrected to A332 and W016 to T000.
    for (int i = 0; i < 200; ++i) out << fmt::format("<fx wro=\"W{:03}\" cor=\"{}\"/>", i, types[i % types.size()]);
    out << "</fixes>\n<simaddons20><simaddon20 arpts=\"EGLL,KJFK,LFPG,EDDF\"/></simaddons20>\n<thirdparties20>";
    // 500 entries for 200 publishers, so the first hundred publishers occur three times and the
    // others twice.
    for (int i = 0; i < 500; ++i) out << fmt::format("<thirdpartie20 pub=\"Publisher{}\" arpts=\"EDDF,EDDM,LOWW\"/>", i % 200);
    out << "</thirdparties20>\n<dbase>\n";
    for (int i = 0; i < registrationCount; ++i) {
        const auto* prefix = prefixes[random() % prefixes.size()];
        // The last four letters come from the running number, so registrations differ whatever
        // prefix is drawn.
        const auto reg = fmt::format("{}{}", prefix, lf_uniqueLetters(i));
        const auto& airline = airlines[random() % airlines.size()];
        // About one aircraft in four is heavy; about one in twenty is marked as cargo below.
        const bool heavy = random() % 4 == 0;
        const auto* type = heavy ? heavyTypes[random() % heavyTypes.size()] : largeTypes[random() % largeTypes.size()];
        out << fmt::format("<db reg=\"{}\" airl=\"{}\" type=\"{}\" opr=\"{}\"{}/>\n", reg, airline, type, airline,
                           random() % 20 == 0 ? " cargo=\"true\"" : "");
    }
    out << "</dbase>\n</root>\n";
}

class DbaseFolder {
public:
    DbaseFolder() {
        // mkdtemp replaces the X characters in place, so it needs a writable string, which holds
        // the real folder name afterwards.
        std::string pattern = (fs::temp_directory_path() / "hmor-bench-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr) std::abort();
        path_ = pattern;
        lf_writeDatabase(path_ / "plain.xml");
        // The plain file is needed for its size and as input for the encryption, so it can be
        // removed only after both. The folder then holds just the encrypted database.
        plainBytes_ = fs::file_size(path_ / "plain.xml");
        qdr::tools::gf_encryptFile(path_ / "plain.xml", path_ / "dbase.enc");
        fs::remove(path_ / "plain.xml");
    }
    ~DbaseFolder() {
        // With an error code a failed removal does not throw out of the destructor.
        std::error_code ec;
        fs::remove_all(path_, ec);
    }
    const fs::path& path() const { return path_; }
    std::uintmax_t plainBytes() const { return plainBytes_; }

private:
    fs::path path_;
    std::uintmax_t plainBytes_ = 0;
};

const DbaseFolder& lf_folder() {
    // Built on the first call and shared by both registrations of the benchmark, so the database
    // is generated once per process, outside the measured loop.
    static const DbaseFolder folder;
    return folder;
}

void BM_ReadDbase(benchmark::State& state) {
    const auto& folder = lf_folder();
    for (auto _ : state) {
        // Clearing is part of the measured time: in the first run there is nothing to free, in
        // repeated ones the previous records are.
        qdr::gf_clearDbase();
        benchmark::DoNotOptimize(qdr::gf_readDbaseIn(folder.path()));
    }
    // The peak covers the whole process so far, including the generation of the database, and
    // never falls again. Linux reports it in kilobytes, hence the division by 1024.
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    state.counters["records"] = static_cast<double>(qdr::dbaseRecords.size());
    state.counters["plain_MB"] = static_cast<double>(folder.plainBytes()) / 1e6;
    state.counters["peak_RSS_MB"] = static_cast<double>(usage.ru_maxrss) / 1024.0;
}
// The program reads the database once per start, into memory it has not touched before:
// the first read of the process shows that cost, the repeated ones the steady state.
BENCHMARK(BM_ReadDbase)->Name("BM_ReadDbase/first")->Iterations(1)->Unit(benchmark::kMillisecond);
// Without a fixed count the library chooses the number of passes itself. It must be registered
// second, as it would otherwise touch the memory before the first read is measured.
BENCHMARK(BM_ReadDbase)->Name("BM_ReadDbase/repeated")->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
