/*
 * Gives the livery tests their database, their text helpers and a copy of the fixture packages to
 * work on. The database is put together once: the fixture XML is extended, encrypted into a
 * temporary file and loaded by the program's own reader.
 */
#include "tests/liveries/liveries_test_support.h"

#include <fmt/format.h>

#include <algorithm>
#include <mutex>
#include <sstream>

#include <pugixml.hpp>

#include "core/dbase.h"
#include "core/encoding.h"
#include "tools/community_generator.h"
#include "tools/stream_encrypt.h"
#include "tests/support/test_env.h"

namespace fs = std::filesystem;

namespace hmor::test {

namespace {

// A comma goes before an item as soon as the text holds something, so there is none at the start
// or the end.
std::string joined(const std::vector<std::string>& items) {
    std::string text;
    for (const auto& item : items) text += (text.empty() ? "" : ",") + item;
    return text;
}

}  // namespace

void loadLiveryTestDbase() {
    static std::once_flag once;
    // If the function throws, the flag stays unset and the next call tries again.
    std::call_once(once, [] {
        // The fixture database, plus the types and airlines of the generated packages.
        pugi::xml_document document;
        if (!document.load_file(fixturePath("liveries/dbase.xml").c_str())) throw std::runtime_error("dbase.xml");
        auto root = document.child("root");
        // pugixml ignores appends to a missing node, so without these sections in the fixture the
        // generated codes would be lost without an error.
        root.child("aircrafts").append_child("aircraft").append_attribute("types") =
            joined(tools::syntheticTypes()).c_str();
        root.child("ICAO_airlines").append_child("ICAO").append_attribute("codes") =
            joined(tools::syntheticAirlines()).c_str();
        std::ostringstream xml;
        document.save(xml);
        TempDir dir;
        writeFile(dir / "dbase.enc", qdr::tools::gf_encryptBytes(xml.str()));
        // Has to come before the read, so that the tests see the entries of this database alone.
        qdr::gf_clearDbase();
        if (!qdr::gf_readDbaseIn(dir.path())) throw std::runtime_error("test aircraft database not read");
    });
}

std::vector<std::string> linesOf(std::string_view text) {
    std::vector<std::string> lines;
    qdr::gf_splitLines(text, lines);
    return lines;
}

std::string describe(const qdr::LiveryData& livery) {
    return fmt::format("{}|{}|{}|{}|{}", livery.airl, livery.type, livery.title, livery.atcid,
                       livery.cargo ? "cargo" : "pax");
}

std::vector<std::string> describeAll(const qdr::LiveryList& liveries) {
    std::vector<std::string> result;
    for (const auto& livery : liveries) result.push_back(describe(livery));
    return result;
}

fs::path copyFixtureCommunity(const fs::path& target) {
    const auto copy = target / "Community";
    fs::create_directories(copy);
    // The target folder exists already, so the content of the fixture goes straight into it. No
    // overwrite option is set: a second copy to the same place throws.
    fs::copy(fixturePath("liveries/Community"), copy, fs::copy_options::recursive);
    return copy;
}

}  // namespace hmor::test
