#include "core/download.h"

#include <fmt/format.h>
#include <strings.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <limits>
#include <memory>
#include <mutex>
#include <string_view>

#include "core/app_shell.h"
#include "core/clock.h"
#include "core/encoding.h"
#include "core/log.h"
#include "core/time_version.h"
#include "platform/file_handle.h"

namespace qdr {

namespace {

std::mutex configMutex;
std::string downloadSite{defaultDownloadSite};
DownloadTimeouts downloadTimeouts;

struct FileCloser {
    void operator()(std::FILE* file) const noexcept { std::fclose(file); }
};
using FileHandle = std::unique_ptr<std::FILE, FileCloser>;

// The body goes to a fresh file beside the destination and replaces it only when complete.
// The temporary file is removed on every way out unless it was renamed.
class PartialFile {
public:
    explicit PartialFile(const std::filesystem::path& destination) : path_(lf_name(destination)) {}
    ~PartialFile() {
        file_.reset();
        if (!committed_) {
            std::error_code ec;
            std::filesystem::remove(path_, ec);
        }
    }
    PartialFile(const PartialFile&) = delete;
    PartialFile& operator=(const PartialFile&) = delete;

    bool open(bool binary) {
        file_.reset(platform::gf_createNewStream(path_, binary));
        return file_ != nullptr;
    }
    std::FILE* file() const { return file_.get(); }
    // Flushes to disk and renames over the destination; false with the reason in `error`.
    bool commit(const std::filesystem::path& destination, std::string& error) {
        std::error_code ec;
        platform::gf_syncStream(file_.get(), ec);
        if (std::fclose(file_.release()) != 0 && !ec) ec = std::error_code(errno, std::generic_category());
        if (ec) {
            error = ec.message();
            return false;
        }
        platform::gf_renameOver(path_, destination, ec);
        if (ec) {
            error = ec.message();
            return false;
        }
        committed_ = true;
        return true;
    }

private:
    static std::filesystem::path lf_name(const std::filesystem::path& destination) {
        static std::atomic<unsigned> counter{0};
        auto name = destination;
        name += fmt::format(".{}.{}.part", platform::gf_processId(), counter.fetch_add(1));
        return name;
    }

    std::filesystem::path path_;
    FileHandle file_;
    bool committed_ = false;
};

// "<destination name>.<process id>.<counter>.part": the temporary name of PartialFile; the
// process id, or 0 when the name is not one.
uint32_t lf_partOwner(const std::string& name, const std::string& destinationName) {
    const std::string suffix = ".part";
    if (name.size() <= destinationName.size() + suffix.size() || !name.starts_with(destinationName + ".") ||
        !name.ends_with(suffix)) {
        return 0;
    }
    const std::string middle = name.substr(destinationName.size() + 1,
                                           name.size() - destinationName.size() - 1 - suffix.size());
    const auto dot = middle.find('.');
    const auto allDigits = [](std::string_view text) {
        return !text.empty() && text.size() <= 10 &&
               std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
    };
    if (dot == std::string::npos || !allDigits(middle.substr(0, dot)) || !allDigits(middle.substr(dot + 1))) return 0;
    const unsigned long owner = std::stoul(middle.substr(0, dot));
    return owner <= std::numeric_limits<uint32_t>::max() ? static_cast<uint32_t>(owner) : 0;
}

// Removes what downloads of the destination left behind in an earlier run that ended before
// they did (a crash, a killed program). Only one instance of the program runs, so a temporary
// file of another process id is nobody's; those of this process may be in use.
void lf_removeStaleParts(const std::filesystem::path& destination) {
    const std::string destinationName = gf_path2utf8(destination.filename());
    const auto folder = destination.has_parent_path() ? destination.parent_path() : std::filesystem::path(".");
    const uint32_t self = platform::gf_processId();
    std::error_code ec;
    for (std::filesystem::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = gf_path2utf8(it->path().filename());
        const uint32_t owner = lf_partOwner(name, destinationName);
        if (owner == 0 || owner == self) continue;
        std::error_code removeError;
        if (std::filesystem::remove(it->path(), removeError)) {
            gf_log(fmt::format("Removed an unfinished download: {}", gf_path2utf8(it->path())));
        }
    }
}

// Short writes make libcurl stop the transfer with a write error.
size_t lf_writeBlock(char* data, size_t size, size_t count, void* file) {
    return std::fwrite(data, size, count, static_cast<std::FILE*>(file));
}

CURLcode lf_perform(CURL* curl, const std::string& url, std::FILE* file, const DownloadControl& control,
                    TransferEnd& end) {
    const auto timeouts = gf_downloadTimeouts();
    const long limitSeconds = control.limit.count() > 0 ? static_cast<long>(control.limit.count()) : timeouts.totalSeconds;
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl, CURLOPT_USERAGENT, "HMOR");
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &lf_writeBlock);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, file);
    curl_easy_setopt(curl, CURLOPT_FAILONERROR, 1L);
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, timeouts.connectSeconds);
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, timeouts.lowSpeedBytesPerSecond);
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, timeouts.lowSpeedSeconds);
    // libcurl keeps the limit in real time as well, should the program's clock stand still.
    curl_easy_setopt(curl, CURLOPT_TIMEOUT, limitSeconds);
    // Every download also ends as soon as a stop of the run is pending.
    const TransferWatch watch{[stop = control.stop] { return gf_stopPending() || stop.stop_requested(); },
                              gf_steadyNow() + std::chrono::seconds(limitSeconds)};
    const auto result = gf_performWatched(curl, watch, end);
    // The handle outlives the file: leave it no pointer to it.
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, nullptr);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, nullptr);
    return result;
}

// The reply's status for an HTTP(S) transfer, 0 for other schemes.
long lf_httpStatus(CURL* curl) {
    const char* scheme = nullptr;
    curl_easy_getinfo(curl, CURLINFO_SCHEME, &scheme);
    if (scheme == nullptr || (strcasecmp(scheme, "http") != 0 && strcasecmp(scheme, "https") != 0)) return 0;
    long status = 0;
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
    return status;
}

bool lf_download(CURL* curl, const std::string& url, const std::filesystem::path& output, bool binary,
                 const DownloadControl& control) {
    lf_removeStaleParts(output);
    PartialFile partial(output);
    if (!partial.open(binary)) {
        gf_log(fmt::format("Could not open output file: {}", gf_path2utf8(output)));
        return false;
    }
    TransferEnd end = TransferEnd::byItself;
    const auto result = lf_perform(curl, url, partial.file(), control, end);
    if (end == TransferEnd::stopped) {
        gf_log(fmt::format("Download stopped: {}", url));
        return false;
    }
    if (result != CURLE_OK) {
        gf_log(fmt::format("Download error: '{}' for {}", curl_easy_strerror(result), url));
        return false;
    }
    // Only a 200 reply carries the file: a redirect or an empty success is no download.
    if (const long status = lf_httpStatus(curl); status != 0 && status != 200) {
        gf_log(fmt::format("Download error: 'HTTP status {}' for {}", status, url));
        return false;
    }
    std::string error;
    if (!partial.commit(output, error)) {
        gf_log(fmt::format("Could not write output file: {}: {}", gf_path2utf8(output), error));
        return false;
    }
    return true;
}

}  // namespace

void gf_setDownloadSite(std::string site) {
    std::lock_guard lock(configMutex);
    downloadSite = std::move(site);
}

std::string gf_downloadSite() {
    std::lock_guard lock(configMutex);
    return downloadSite;
}

void gf_setDownloadTimeouts(const DownloadTimeouts& timeouts) {
    std::lock_guard lock(configMutex);
    downloadTimeouts = timeouts;
}

DownloadTimeouts gf_downloadTimeouts() {
    std::lock_guard lock(configMutex);
    return downloadTimeouts;
}

bool gf_download(const CurlEasyHandle& handle, std::string_view url, const std::filesystem::path& output, bool binary,
                 const DownloadControl& control) {
    if (!handle) return false;
    const std::string urlText(url);
    try {
        return lf_download(handle.get(), urlText, output, binary, control);
    } catch (const std::exception& e) {
        gf_log(fmt::format("Downloader exception: '{}', {} => {}", e.what(), urlText, gf_path2utf8(output)));
        return false;
    }
}

bool gf_downloadFromSite(const std::filesystem::path& fileName, const std::filesystem::path& destination) {
    const auto handle = gf_newCurlEasy();
    // A URL's path: '/' between the parts on every system.
    std::string urlPath = gf_path2utf8(fileName);
    std::replace(urlPath.begin(), urlPath.end(), '\\', '/');
    const auto url = fmt::format("{}/downloads/{}/{}", gf_downloadSite(), programVersion.major, urlPath);
    const bool ok = gf_download(handle, url, destination, true);
    if (ok) {
        gf_log(fmt::format("Downloaded '{}' to '{}'", url, gf_path2utf8(destination)));
    } else {
        gf_logWarning(fmt::format("Downloading '{}' failed !", url));
    }
    return ok;
}

}  // namespace qdr
