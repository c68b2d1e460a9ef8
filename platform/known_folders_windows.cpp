/*
 * Asks the shell for the known folders and the loader for the executable's path, turning a failure
 * of either into an empty result.
 */
#include "platform/known_folders.h"

#include <windows.h>
#include <knownfolders.h>
#include <shlobj.h>

#include <string>

namespace qdr::platform {

namespace {

const KNOWNFOLDERID& lf_folderId(KnownFolder folder) {
    switch (folder) {
        case KnownFolder::RoamingAppData: return FOLDERID_RoamingAppData;
        case KnownFolder::LocalAppData: return FOLDERID_LocalAppData;
        case KnownFolder::ProgramFiles: return FOLDERID_ProgramFiles;
        case KnownFolder::ProgramFilesX86: return FOLDERID_ProgramFilesX86;
    }
    return FOLDERID_RoamingAppData;
}

}  // namespace

std::optional<std::filesystem::path> gf_systemKnownFolder(KnownFolder folder) {
    PWSTR text = nullptr;
    const HRESULT result = ::SHGetKnownFolderPath(lf_folderId(folder), 0, nullptr, &text);
    std::optional<std::filesystem::path> path;
    // The path takes its own copy, because the shell's buffer is released on the next line whether
    // or not the call succeeded.
    if (SUCCEEDED(result) && text != nullptr) path = std::filesystem::path(text);
    ::CoTaskMemFree(text);
    return path;
}

std::optional<std::filesystem::path> gf_executableFolder() {
    std::wstring name(MAX_PATH, L'\0');
    for (;;) {
        const DWORD length = ::GetModuleFileNameW(nullptr, name.data(), static_cast<DWORD>(name.size()));
        if (length == 0) return std::nullopt;
        // A name that is cut off returns the full buffer size, so only a smaller length proves the
        // name complete.
        if (length < name.size()) {
            name.resize(length);
            return std::filesystem::path(name).parent_path();
        }
        // The buffer doubles from 260 up to 33280, past the longest path Windows takes, so the
        // loop ends there.
        if (name.size() >= 32768) return std::nullopt;
        name.resize(name.size() * 2);
    }
}

}  // namespace qdr::platform
