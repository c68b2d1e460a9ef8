#include "airport_scan/scan_text.h"

#include "core/encoding.h"

namespace qdr {

std::string gf_scanPathText(const std::filesystem::path& path) {
    try {
        return gf_path2utf8(path);
    } catch (const std::exception&) {
        // Bytes that are no UTF-8 are read as Windows-1252, so the line stays readable.
        return gf_ansiToUtf8(path.string());
    }
}

}  // namespace qdr
