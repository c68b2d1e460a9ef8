#pragma once
// Fetching one file over HTTP(S) into a destination path. The destination is replaced only
// by a complete download: a failed transfer leaves an existing file as it was. Temporary files
// that an earlier run left behind are removed when the same file is downloaded again.
#include <chrono>
#include <filesystem>
#include <stop_token>
#include <string>
#include <string_view>

#include "core/curl_easy.h"

namespace qdr {

// The maker's download site; files come from <site>/downloads/<major version>/<file name>.
inline constexpr std::string_view defaultDownloadSite = "https://downloads.hmor.net";
void gf_setDownloadSite(std::string site);  // scheme and host (and port), without a final '/'
std::string gf_downloadSite();

// Every transfer gives up when it cannot connect in time, when it moves fewer than
// lowSpeedBytesPerSecond for lowSpeedSeconds on end (a stalled server), or when it has not
// ended after totalSeconds (a server that trickles).
struct DownloadTimeouts {
    long connectSeconds = 30;
    long lowSpeedBytesPerSecond = 10;
    long lowSpeedSeconds = 60;
    long totalSeconds = 600;
};
void gf_setDownloadTimeouts(const DownloadTimeouts& timeouts);
DownloadTimeouts gf_downloadTimeouts();

// What one caller adds to the limits of its download: a shorter overall limit and a stop of its
// own. Every download also ends as soon as a stop of the run is pending (gf_stopPending). The
// overall limit is measured on the program's clock; both are looked at every 100 ms.
struct DownloadControl {
    std::chrono::seconds limit{0};  // 0: DownloadTimeouts::totalSeconds
    std::stop_token stop;
};

// Downloads `url` on the caller's handle into `output` (binary or text mode). True when the
// whole body of a 200 reply arrived and replaced `output`; false after a log line (none for an
// empty handle).
bool gf_download(const CurlEasyHandle& handle, std::string_view url, const std::filesystem::path& output, bool binary,
                 const DownloadControl& control = {});

// Downloads a file of the running version's folder on the download site, in binary mode.
bool gf_downloadFromSite(const std::filesystem::path& fileName, const std::filesystem::path& destination);

}  // namespace qdr
