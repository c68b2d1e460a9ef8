#pragma once
// Fetching one file over HTTP(S) into a destination path. The destination is replaced only
// by a complete download: a failed transfer leaves an existing file as it was. Temporary files
// that an earlier run left behind are removed when the same file is downloaded again.
#include <filesystem>
#include <string>
#include <string_view>

#include "core/curl_easy.h"

namespace qdr {

// The maker's download site; files come from <site>/downloads/<major version>/<file name>.
inline constexpr std::string_view defaultDownloadSite = "https://downloads.hmor.net";
void gf_setDownloadSite(std::string site);  // scheme and host (and port), without a final '/'
std::string gf_downloadSite();

// Every transfer gives up when it cannot connect in time, or when it moves fewer than
// lowSpeedBytesPerSecond for lowSpeedSeconds on end (a stalled server).
struct DownloadTimeouts {
    long connectSeconds = 30;
    long lowSpeedBytesPerSecond = 10;
    long lowSpeedSeconds = 60;
};
void gf_setDownloadTimeouts(const DownloadTimeouts& timeouts);
DownloadTimeouts gf_downloadTimeouts();

// Downloads `url` on the caller's handle into `output` (binary or text mode). True when the
// whole body of a 200 reply arrived and replaced `output`; false after a log line (none for an
// empty handle).
bool gf_download(const CurlEasyHandle& handle, std::string_view url, const std::filesystem::path& output, bool binary);

// Downloads a file of the running version's folder on the download site, in binary mode.
bool gf_downloadFromSite(const std::filesystem::path& fileName, const std::filesystem::path& destination);

}  // namespace qdr
