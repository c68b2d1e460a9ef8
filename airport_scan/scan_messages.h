#pragma once
// The airport scan's message list: every worker and the walk add lines, the scan writes them
// to AirportsScanLog.txt at its end.
#include <string>
#include <string_view>
#include <vector>

namespace qdr {

void gf_addScanMessage(std::string_view text);
// Hands the messages over in the order they were added and leaves the list empty.
std::vector<std::string> gf_takeScanMessages();
// Makes room for `count` messages (the start of a scan).
void gf_reserveScanMessages(std::size_t count);

}  // namespace qdr
