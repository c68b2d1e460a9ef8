/*
 * Tells whether a file's access rights are limited to the user, by walking the Windows access list
 * or by comparing the mode bits elsewhere. Rights that cannot be read count as a failure and give
 * false.
 */
#include "tests/support/file_rights.h"

#ifdef _WIN32
#include <windows.h>
#include <aclapi.h>
#else
#include <sys/stat.h>
#endif

#include <vector>

namespace fs = std::filesystem;

namespace hmor::test {

namespace {

#ifdef _WIN32
// The account this process runs as.
std::vector<unsigned char> lf_processUser() {
    HANDLE token = nullptr;
    if (!::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, &token)) return {};
    DWORD size = 0;
    ::GetTokenInformation(token, TokenUser, nullptr, 0, &size);
    // The call above only asks for the size, because the account's SID that follows the structure
    // varies in length.
    std::vector<unsigned char> user(size);
    if (size == 0 || !::GetTokenInformation(token, TokenUser, user.data(), size, &size)) user.clear();
    ::CloseHandle(token);
    return user;
}
#endif

}  // namespace

bool onlyTheUserMayOpen(const fs::path& path) {
#ifdef _WIN32
    const auto user = lf_processUser();
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    PACL rights = nullptr;
    if (user.empty() || ::GetNamedSecurityInfoW(path.c_str(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr,
                                                nullptr, &rights, nullptr, &descriptor) != ERROR_SUCCESS) {
        return false;
    }
    // Points into the buffer of `user`, which must therefore outlive the loop.
    PSID userSid = reinterpret_cast<const TOKEN_USER*>(user.data())->User.Sid;
    bool userOnly = rights != nullptr;  // no list at all lets everyone in
    // A list without entries grants nobody access and so gives true.
    for (DWORD i = 0; userOnly && i < rights->AceCount; ++i) {
        void* entry = nullptr;
        userOnly = ::GetAce(rights, i, &entry) != 0;
        if (!userOnly) break;
        const auto* header = static_cast<ACE_HEADER*>(entry);
        // Denying entries open the file to no one, so they cannot spoil the result.
        if (header->AceType != ACCESS_ALLOWED_ACE_TYPE) continue;
        PSID sid = &static_cast<ACCESS_ALLOWED_ACE*>(entry)->SidStart;
        userOnly = ::EqualSid(sid, userSid) || ::IsWellKnownSid(sid, WinLocalSystemSid);
    }
    ::LocalFree(descriptor);
    return userOnly;
#else
    struct stat info {};
    // The mask drops the file type and special bits; the rest must match exactly, so 0640 fails
    // and so does 0400.
    return ::stat(path.c_str(), &info) == 0 && (info.st_mode & 0777) == 0600;
#endif
}

}  // namespace hmor::test
