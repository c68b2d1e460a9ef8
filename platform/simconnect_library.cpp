// What the loader of SimConnect.dll says on every system (the loading itself is Windows').
#include "platform/simconnect_library.h"

namespace qdr::platform {

namespace {

std::string lf_text(const std::filesystem::path& path) {
    const std::u8string text = path.u8string();
    return {text.begin(), text.end()};
}

}  // namespace

std::string gf_simConnectNotFoundText(const std::vector<std::filesystem::path>& searched,
                                      const std::filesystem::path& programFolder) {
    std::string text = "SimConnect.dll not found";
    const char* joint = " ";
    for (const auto& folder : searched) {
        text += joint;
        if (!programFolder.empty() && folder == programFolder)
            text += "beside hmor.exe (" + lf_text(folder) + ")";
        else
            text += "in " + lf_text(folder);
        joint = ", nor ";
    }
    return text + ": " + std::string(simConnectCopyHint);
}

}  // namespace qdr::platform
