#include "airports/park_airport.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <optional>
#include <pugixml.hpp>
#include <utility>

#include "airports/apf_controls.h"
#include "airports/apf_file.h"
#include "airports/apf_paths.h"
#include "airports/stands.h"
#include "core/download.h"
#include "core/encoding.h"
#include "core/errors.h"
#include "core/log.h"
#include "core/parameters_file.h"
#include "core/settings_keys.h"
#include "core/strings.h"
#include "core/time_version.h"
#include "core/window_port.h"
#include "core/xml_meta.h"
#include "traffic_service/reader_inputs.h"
#include "traffic_service/traffic_reader.h"

namespace qdr {

namespace fs = std::filesystem;

ApfInfo apfInfo;
QualityFactors qualityFactors;
std::atomic<bool> parkAirportLoaded{false};
std::atomic<int64_t> standCount{0};
Guarded<std::string> parkPublisherText;
std::atomic<bool> handmadeFile{false};
Guarded<std::string> qualityText;
std::atomic<int32_t> parkTrafficWeek{0};
const fs::path parkAirportDownload = fs::path(airportsFolderName) / "park_airport.xml";

namespace {

constexpr int missingParameterError = 65;
constexpr double adjacencyFactor = 1.1;
// Nautical miles per degree of latitude: no two points lie closer than this times their
// latitude difference.
constexpr double nmPerDegreeLatitude = distanceFactorNm / 2.0 * degToRad;

Guarded<AirportData> parkAirportData;

// The settings before the first airport file was applied, and those of them the files applied
// since changed; held until they are restored.
std::optional<ApfParameters> savedApfParameters;
ApfSettings changedApfSettings;
// The park airport's own settings: those its learned file carried and those its quality chose.
ApfSettings parkOwnSettings;

// Where the learned file of the file read last lies, and what reading it left for writing it.
fs::path parkLearnedPath;
LearnedFileRead parkLearned;

// The park airport here and, for the Traffic Reader's tests of received aircraft, its copy there.
void lf_setParkAirport(const AirportData& airport) {
    parkAirportData.set(airport);
    ParkAirportRecord record;
    if (!airport.code.empty()) record = {airport.code, airport.lat, airport.lon, airport.alt};
    parkAirport.set(record);
}

int32_t lf_simNumber() { return gf_isMsfs2020() ? 1 : 2; }

void lf_repaintInfoStrip() { gf_invalidateArea(infoStripArea, false); }

// ---- the steps of gf_readApf

struct LoadedFile {
    std::string path;  // as given
    fs::path file;     // what was loaded
    pugi::xml_document document;
};

std::string lf_loadFile(LoadedFile& loaded) {
    loaded.file = gf_isLocalApfPath(loaded.path) ? gf_apfPath(loaded.path) : parkAirportDownload;
    if (!loaded.document.load_file(loaded.file.c_str()))
        return fmt::format("{}: could not load file: {}", loaded.path, gf_path2utf8(loaded.file));
    if (!gf_readXmlMeta(loaded.document, true)) return fmt::format("{}: refused to load", loaded.path);
    return {};
}

void lf_setCheckBox(CheckBoxParameter& parameter, bool on) {
    parameter.value = on;
    gf_setCheckBox(parameter.controlId, on);
}

// The file's quality decides soft parking and the database's stand value the parking
// percentage, unless the learned file says otherwise; these values are not saved. The settings
// it chose.
ApfSettings lf_adaptSettingsToQuality(const std::string& code) {
    ApfSettings chosen;
    if (qualityFactors.real < 3 && qualityFactors.soft > 0) {
        lf_setCheckBox(PARK_SOFT, true);
        lf_setCheckBox(WEEK, true);
        // The fill searches MAX_FIT half hours: it follows the 24 hours shown.
        MAX_FIT.value = 47;
        MAX_FIT_FL.value = 24.0F;
        const auto& values = MAX_FIT_FL.values;
        if (std::find(values.begin(), values.end(), 24.0F) != values.end())
            gf_showControlText(MAX_FIT_FL.controlId, "24.0");
        chosen.add(ApfSetting::maxFit);
        chosen.add(ApfSetting::parkSoft);
        chosen.add(ApfSetting::week);
    } else if (qualityFactors.real > 45) {
        lf_setCheckBox(PARK_SOFT, false);
        lf_setCheckBox(WEEK, false);
        chosen.add(ApfSetting::parkSoft);
        chosen.add(ApfSetting::week);
    }
    const AirportData* airport = gf_findAirport(code);
    const int32_t stands = airport == nullptr ? 0 : airport->stands;
    parking_percentage.value = stands == 1 ? 100 : stands == 2 ? 50 : 30;
    gf_logContinuation(fmt::format("{:24}: {}%", "parking_percentage", parking_percentage.value.load()));
    gf_apfShowListed(parking_percentage);
    gf_enableControl(parking_percentage.controlId, true);
    chosen.add(ApfSetting::parkingPercentage);
    return chosen;
}

// Whether two stands are too far apart to overlap, from their latitudes alone: no two points lie
// closer than their latitude difference along the meridian (with room for rounding).
bool lf_surelyApart(double latitudeDegrees, double reachNm) {
    return latitudeDegrees * nmPerDegreeLatitude * adjacencyFactor >= reachNm * 1.000001;
}

// Every pair of stands whose circles overlap (radii sum above 1.1 times their distance). The
// stands are visited in latitude order, so each is compared only with those within reach of
// the widest stand; every list then holds its neighbours in standId order.
void lf_linkAdjacentStands() {
    std::vector<std::size_t> byLatitude(standList.size());
    double widest = 0.0;
    for (std::size_t i = 0; i < standList.size(); ++i) {
        byLatitude[i] = i;
        standList[i].adjacent.clear();
        widest = std::max(widest, standList[i].radius);
    }
    std::sort(byLatitude.begin(), byLatitude.end(),
              [](std::size_t a, std::size_t b) { return standList[a].latitude < standList[b].latitude; });
    for (std::size_t i = 0; i < byLatitude.size(); ++i) {
        const Stand& south = standList[byLatitude[i]];
        for (std::size_t j = i + 1; j < byLatitude.size(); ++j) {
            if (lf_surelyApart(standList[byLatitude[j]].latitude - south.latitude, south.radius + widest)) break;
            // The pair in list order, as the distance is measured from the first.
            Stand& first = standList[std::min(byLatitude[i], byLatitude[j])];
            Stand& second = standList[std::max(byLatitude[i], byLatitude[j])];
            const double reach = first.radius + second.radius;
            if (lf_surelyApart(std::abs(first.latitude - second.latitude), reach)) continue;
            const double distance =
                gf_distanceNM({first.latitude, first.longitude}, {second.latitude, second.longitude});
            if (reach > adjacencyFactor * distance) {
                first.adjacent.push_back(static_cast<uint32_t>(second.standId));
                second.adjacent.push_back(static_cast<uint32_t>(first.standId));
            }
        }
    }
    for (auto& stand : standList) {
        std::sort(stand.adjacent.begin(), stand.adjacent.end());
        stand.adjacent.shrink_to_fit();
    }
}

void lf_numberStands() {
    int32_t id = 0;
    for (auto& stand : standList) stand.standId = ++id;
}

void lf_logFileRead(const std::string& path) {
    const std::string shownPath = handmadeOverruled.load() ? gf_path2utf8(parkLearnedPath) : path;
    gf_log(fmt::format("Airport file read from '{}' for {}", shownPath, apfInfo.airportName));
    const std::string label = gf_qualityLabel(qualityFactors);
    gf_logContinuation(fmt::format("{:24}: {}", "publisher", apfInfo.publisher));
    gf_logContinuation(fmt::format("{:24}: {} ft", "altitude", apfInfo.altitude));
    gf_logContinuation(fmt::format("{:24}: {}", "num_parkpos", standList.size()));
    gf_logContinuation(fmt::format("{:24}: {}", "quality factor", label));
    gf_logContinuation(fmt::format("{:24}: {}", "RT traffic week", parkTrafficWeek.load()));
}

// What the file says besides its stands.
struct FileParameters {
    ApfInfo info;
    int32_t trafficWeek = 0;
    std::optional<QualityFactors> quality;  // only when the file gives both factors
    fs::path learnedPath;
};

// Steps that read only: the file's parameters and stands, and where its learned file lies.
// Throws UserErrorException for a file without "altitude" or with a bad stand.
FileParameters lf_readFile(const LoadedFile& loaded) {
    const auto& document = loaded.document;
    FileParameters file;
    file.trafficWeek = gf_readIntParameter(document, "RT_traffic_week").value_or(0);
    file.info.publisher = gf_readStringParameter(document, "publisher").value_or(std::string());
    const auto altitude = gf_readIntParameter(document, "altitude");
    if (!altitude) throw UserErrorException(missingParameterError, fmt::format("Parameter {} not found", "altitude"));
    file.info.altitude = *altitude;
    file.info.airportName = gf_readStringParameter(document, "airport_name").value_or(std::string());
    gf_readParkpositions(document);
    const auto qfReal = gf_readIntParameter(document, "Qf_real");
    const auto qfSoft = gf_readIntParameter(document, "Qf_soft");
    if (qfReal && qfSoft) file.quality = QualityFactors{*qfReal, *qfSoft};
    file.learnedPath = gf_learnedApfPath(loaded.path, file.info.publisher, lf_simNumber());
    return file;
}

// Whether the 2024 simulator wrote the file last (its meta block's "sim").
bool lf_writtenByMsfs2024(const fs::path& path) {
    pugi::xml_document document;
    if (!document.load_file(path.c_str())) return false;
    const auto meta = gf_readXmlMeta(document, true);
    return meta && meta->sim == 2;
}

// The learned file of an add-on airport that both simulators shared, and that the 2024 simulator
// wrote last, is that simulator's: it is moved to the 2024 simulator's own place, unless that
// simulator has a file of its own there already (then the shared one is an older copy). False
// when it could not be moved: the shared file must then be left as it is.
bool lf_handSharedFileTo2024(const fs::path& shared, const fs::path& msfs2024) {
    if (fs::exists(msfs2024)) return true;
    std::error_code ec;
    fs::create_directories(msfs2024.parent_path(), ec);
    if (!ec) fs::rename(shared, msfs2024, ec);
    if (ec) {
        gf_logWarning(fmt::format("'{}' holds what the 2024 simulator learned and could not be moved to '{}': {}",
                                  gf_path2utf8(shared), gf_path2utf8(msfs2024), ec.message()));
        return false;
    }
    gf_log(fmt::format("'{}' was written by the 2024 simulator: moved to '{}'", gf_path2utf8(shared),
                       gf_path2utf8(msfs2024)));
    return true;
}

// Where this simulator's learned file lies, and which file to read for it.
struct LearnedFiles {
    fs::path own;     // written when the airport is left; empty: none is written
    fs::path toRead;  // empty when there is none to read
};

// The learned file to read: the airport's own, or, while the 2024 simulator has none of its own
// for an add-on airport, the one both simulators shared before when the 2024 simulator wrote it
// last. The 2020 simulator's own file of an add-on airport is that shared file: when the 2024
// simulator wrote it last it is not the 2020 simulator's, which then starts without one. A path
// that cannot be asked for throws.
LearnedFiles lf_learnedFiles(const fs::path& own) {
    if (own.empty()) return {};
    if (fs::exists(own)) {
        const fs::path msfs2024 = gf_msfs2024LearnedApfPath(own);
        if (msfs2024.empty() || !gf_isMsfs2020() || !lf_writtenByMsfs2024(own)) return {own, own};
        return {lf_handSharedFileTo2024(own, msfs2024) ? own : fs::path(), {}};
    }
    const fs::path shared = gf_sharedLearnedApfPath(own);
    if (shared.empty() || !fs::exists(shared) || !lf_writtenByMsfs2024(shared)) return {own, {}};
    return {own, shared};
}

// Steps that change the program's state: the settings, the learned file, the window.
void lf_applyFile(const std::string& path, const std::optional<QualityFactors>& fileQuality, const AirportData& park,
                  const fs::path& learnedToRead) {
    // Never the factors of the airport read before.
    qualityFactors = fileQuality ? *fileQuality : gf_qualityFactors();
    // Only the settings from before the first applied file are the user's own.
    if (!savedApfParameters) savedApfParameters = gf_currentApfParameters();
    if (learnedToRead.empty()) {
        gf_log("learned does not exist");
        gf_flushLog();
    }
    // The airport's settings from its quality on every visit; what its learned file holds overrules them.
    parkOwnSettings = lf_adaptSettingsToQuality(park.code);
    parkLearned = {};
    if (!learnedToRead.empty()) {
        parkLearned = gf_readLearned(learnedToRead, apfInfo.airportName);
        parkOwnSettings |= parkLearned.settings;
        qualityFactors = gf_qualityFactors();
        if (handmadeOverruled.load()) gf_log("A handmade airport file overruled the archived file!");
    }
    changedApfSettings |= parkOwnSettings;
    standChangeCount = 0;
    standCount = static_cast<int64_t>(standList.size());
    lf_repaintInfoStrip();
    lf_numberStands();
    lf_linkAdjacentStands();
    gf_publishStands();
    lf_logFileRead(path);
    parkPublisherText.set(apfInfo.publisher);
    handmadeFile = handmadeOverruled.load();
    qualityText.set(gf_qualityLabel(qualityFactors));
    lf_repaintInfoStrip();
    parkAirportLoaded = true;
    gf_enableControl(flushStaticButton.controlId, true);
    trafficReader.parkElevation.set(static_cast<double>(apfInfo.altitude));
    lf_repaintInfoStrip();
}

std::string lf_readLoadedFile(LoadedFile& loaded, const AirportData& park) {
    FileParameters file = lf_readFile(loaded);
    // The document is done with: its memory serves the learned file.
    loaded.document.reset();
    // A learned path that cannot be asked for ends the read before anything is applied.
    LearnedFiles learned = lf_learnedFiles(file.learnedPath);
    handmadeOverruled = false;
    apfInfo = std::move(file.info);
    parkTrafficWeek = file.trafficWeek;
    parkLearnedPath = std::move(learned.own);
    AirportData withElevation = park;
    withElevation.alt = static_cast<double>(apfInfo.altitude);
    lf_setParkAirport(withElevation);
    lf_applyFile(loaded.path, file.quality, withElevation, learned.toRead);
    return standList.empty() ? std::string("no stands found") : std::string();
}

// ---- restoring the settings

void lf_restoreCombo(ComboParameter& parameter, int32_t saved, bool save) {
    parameter.value = parameter.clamp(saved);
    if (save) parameter.saveIntParameter();
    gf_apfShowListed(parameter);
}

void lf_restoreCheckBox(CheckBoxParameter& parameter, bool saved) {
    parameter.value = saved;
    parameter.saveBoolParameter();
    gf_setCheckBox(parameter.controlId, saved);
}

// ---- the learned file on leaving

// The stands that go into the learned file, with every remembered flight numbered anew, so
// that a flight the stand search disabled for now is not lost.
std::vector<Stand> lf_learnedStands(bool handmade) {
    std::vector<Stand> selected;
    for (auto& stand : standList) {
        if (!handmade) std::erase_if(stand.options, [](const StandOption& option) { return option.archived == 1; });
        if (!handmade && !stand.manual && stand.options.empty() && !stand.radiusChanged && !stand.cargoChanged)
            continue;
        selected.push_back(stand);
        uint32_t id = 0;
        for (auto& option : selected.back().options) option.id = ++id;
    }
    return selected;
}

}  // namespace

AirportData gf_parkAirport() { return parkAirportData.get(); }
void gf_setParkAirport(const AirportData& airport) { lf_setParkAirport(airport); }

void gf_clearParkAirport() {
    AirportData empty;
    empty.stands = gf_parkAirport().stands;
    lf_setParkAirport(empty);
}

std::string gf_readApf(const std::string& path) {
    if (path.empty()) return fmt::format("{}: xml is empty", "gf_readApf");
    const AirportData park = gf_parkAirport();
    if (park.code.empty()) return fmt::format("{}: no park airport set", "gf_readApf");
    StandList previous = std::exchange(standList, {});
    standList.reserve(std::max<std::size_t>(previous.capacity(), 512));
    const ApfInfo previousInfo = apfInfo;
    const bool previousHandmade = handmadeOverruled.load();
    try {
        LoadedFile loaded;
        loaded.path = path;
        std::string error = lf_loadFile(loaded);
        if (!error.empty()) {
            standList.swap(previous);
            return error;
        }
        return lf_readLoadedFile(loaded, park);
    } catch (const std::exception& e) {
        // A malformed file ends this load only: the stands and the airport stay as they were.
        standList.swap(previous);
        apfInfo = previousInfo;
        handmadeOverruled = previousHandmade;
        lf_setParkAirport(park);
        const auto* userError = dynamic_cast<const UserErrorException*>(&e);
        return userError != nullptr ? std::string(e.what()) : fmt::format("{}: {}", "gf_readApf", e.what());
    }
}

std::string gf_downloadArchivedApf(const std::string& path, const fs::path& destination, std::stop_token stop) {
    const bool msfs2024Folder =
        !gf_isMsfs2020() && path.find("simaddon") == std::string::npos && path.find("stock") == std::string::npos;
    const std::string url =
        fmt::format("{}/downloads/{}/{}", gf_downloadSite(), msfs2024Folder ? "MSFS2024" : "MSFS", path);
    if (destination.has_parent_path()) {
        std::error_code ec;
        fs::create_directories(destination.parent_path(), ec);
    }
    const auto handle = gf_newCurlEasy();
    if (gf_download(handle, url, destination, true, {archivedApfDownloadLimit, std::move(stop)})) return {};
    std::error_code ec;
    fs::remove(destination, ec);
    return fmt::format("failed to download: '{}'", url);
}

void gf_restoreApfParameters() {
    if (!savedApfParameters) return;
    const ApfParameters saved = *savedApfParameters;
    // Only what the airport files changed goes back: a setting the user changed meanwhile, and
    // no file had, is the user's and stays.
    const ApfSettings changed = std::exchange(changedApfSettings, {});
    savedApfParameters.reset();
    if (changed.has(ApfSetting::maxLiveSel)) lf_restoreCombo(MAX_LIVE_SEL, saved.maxLiveSel, true);
    if (changed.has(ApfSetting::maxFit)) {
        MAX_FIT.value = MAX_FIT.clamp(saved.maxFit);
        MAX_FIT.saveIntParameter();
        gf_apfSelectMaxFitFl();
    }
    if (changed.has(ApfSetting::range)) {
        RANGE.value = RANGE.clamp(saved.range);
        RANGE.saveIntParameter();
        gf_apfSetRange(RANGE.value.load());
    }
    // The parking percentage is a setting of the run: it is never written to the settings file.
    if (changed.has(ApfSetting::parkingPercentage))
        lf_restoreCombo(parking_percentage, saved.parkingPercentage, false);
    if (changed.has(ApfSetting::autoRange)) {
        lf_restoreCheckBox(AUTO_RANGE, saved.autoRange);
        gf_enableControl(RANGE.controlId, !saved.autoRange);
        gf_enableControl(AR_ABOVE_HEIGHT.controlId, saved.autoRange);
    }
    if (changed.has(ApfSetting::initialLoadOnly)) lf_restoreCheckBox(INITIAL_LOAD_ONLY, saved.initialLoadOnly);
    if (changed.has(ApfSetting::rtParktrafficOnly))
        lf_restoreCheckBox(RT_PARKTRAFFIC_ONLY, saved.rtParktrafficOnly);
    if (changed.has(ApfSetting::parkSoft)) lf_restoreCheckBox(PARK_SOFT, saved.parkSoft);
    if (changed.has(ApfSetting::week)) lf_restoreCheckBox(WEEK, saved.week);
}

void gf_saveUpdatedLearnedFiles() {
    const bool handmade = handmadeOverruled.load();
    BglAirport airport;
    airport.ident = gf_parkAirport().code;
    airport.airportName = apfInfo.airportName;
    airport.altitude = apfInfo.altitude;
    airport.publisher = apfInfo.publisher;
    airport.stands = lf_learnedStands(handmade);
    airport.keptStands = parkLearned.keptStands;
    airport.settings = parkOwnSettings;
    if (handmade) {
        const QualityFactors factors = gf_qualityFactors();
        airport.qfReal = factors.real;
        airport.qfSoft = factors.soft;
    }
    const std::string time = gf_timeNowHHMMSS();
    const std::string pathText = gf_path2utf8(parkLearnedPath);
    if (parkLearnedPath.empty()) {
        gf_log(fmt::format("{} no learned file for {}", time, airport.ident));
    } else if (standList.empty()) {
        // Nothing was read that the file could be written from (a broken archived file, say):
        // what earlier visits learned stays.
        gf_log(fmt::format("{} no stands read for {}, '{}' left as it is", time, airport.ident, pathText));
    } else if (!parkLearned.rewritable) {
        gf_log(fmt::format("{} '{}' was not read whole and has no copy: left as it is", time, pathText));
    } else if (gf_writeLearned(airport, parkLearnedPath, ApfWriteMode::learned, lf_simNumber())) {
        const int32_t changes = standChangeCount.load();
        gf_log(fmt::format("{}{} '{}' saved with {} update{}", time, handmade ? " handmade" : "", pathText, changes,
                           gf_plural(changes)));
    } else {
        gf_log(fmt::format("{} saving '{}' did not succeed", time, pathText));
    }
    standChangeCount = 0;
}

void gf_resetParkAirportFile() {
    if (parkAirportLoaded.load()) {
        // The file keeps the airport's settings, those in force here, before the user's come back.
        gf_saveUpdatedLearnedFiles();
        gf_restoreApfParameters();
    }
    handmadeOverruled = false;
    parkAirportLoaded = false;
    parkTrafficWeek = 0;
    gf_clearParkAirport();
    trafficReader.parkElevation.set(std::nullopt);
    gf_clearStands();
    apfInfo = {};
    parkLearnedPath.clear();
    parkLearned = {};
    parkOwnSettings = {};
    parkPublisherText.set({});
    handmadeFile = false;
    lf_repaintInfoStrip();
}

bool gf_apfHasPublisher(const fs::path& path) {
    pugi::xml_document document;
    if (!document.load_file(path.c_str())) {
        gf_logWarning(fmt::format("'{}' not found", gf_path2utf8(path)));
        return false;
    }
    if (!gf_readStringParameter(document, "publisher").value_or(std::string()).empty()) return true;
    const auto longEnough = [&](const char* key) {
        return gf_utf8Length(gf_readStringParameter(document, key).value_or(std::string())) >= 4;
    };
    return longEnough("manufacturer") || longEnough("creator");
}

}  // namespace qdr
