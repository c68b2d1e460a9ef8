// libFuzzer target: arbitrary bytes as a scenery file, read as the airport scan reads one, with
// every ident taken as supported so the walk reaches the helipads and parking lists.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "airport_scan/bgl_reader.h"
#include "airport_scan/scan_messages.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    const qdr::BglWords words(std::vector<char>(data, data + size));
    try {
        qdr::gf_walkBglAirports(
            words, [](const std::string&) { return true; },
            [&](const qdr::BglAirportRecord& record) {
                (void)qdr::gf_readAirportAltitude(words, record);
                (void)qdr::gf_walkAirportSubrecords(words, record, "fuzz.bgl");
            });
    } catch (const qdr::BglFormatError&) {
        // A refused file is a valid outcome.
    }
    (void)qdr::gf_takeScanMessages();
    return 0;
}
