/*
 * Keeps one list of text lines for the whole program, with a mutex held around each access.
 */
#include "airport_scan/scan_messages.h"

#include <mutex>

namespace qdr {

namespace {

std::mutex scanMessageMutex;
std::vector<std::string> scanMessages;

}  // namespace

void gf_addScanMessage(std::string_view text) {
    std::lock_guard lock(scanMessageMutex);
    scanMessages.emplace_back(text);
}

std::vector<std::string> gf_takeScanMessages() {
    std::lock_guard lock(scanMessageMutex);
    std::vector<std::string> taken;
    // Swapping under the lock means no line is lost or handed over twice.
    taken.swap(scanMessages);
    return taken;
}

void gf_reserveScanMessages(std::size_t count) {
    std::lock_guard lock(scanMessageMutex);
    if (scanMessages.capacity() < count) scanMessages.reserve(count);
}

}  // namespace qdr
