#include "platform/thread_name.h"

#include <windows.h>

#include <climits>

namespace qdr::platform {

void gf_setThreadName(std::string_view name) {
    if (name.size() > static_cast<std::size_t>(INT_MAX)) return;
    const int size = static_cast<int>(name.size());
    const int length = ::MultiByteToWideChar(CP_UTF8, 0, name.data(), size, nullptr, 0);
    std::wstring wide(static_cast<std::size_t>(length > 0 ? length : 0), L'\0');
    if (length > 0) ::MultiByteToWideChar(CP_UTF8, 0, name.data(), size, wide.data(), length);
    SetThreadDescription(GetCurrentThread(), wide.c_str());
}

std::string gf_threadName() {
    PWSTR description = nullptr;
    if (FAILED(GetThreadDescription(GetCurrentThread(), &description)) || description == nullptr) return {};
    std::string name;
    const int length = ::WideCharToMultiByte(CP_UTF8, 0, description, -1, nullptr, 0, nullptr, nullptr);
    if (length > 1) {
        name.resize(static_cast<std::size_t>(length));
        ::WideCharToMultiByte(CP_UTF8, 0, description, -1, name.data(), length, nullptr, nullptr);
        name.resize(static_cast<std::size_t>(length - 1));
    }
    LocalFree(description);
    return name;
}

}  // namespace qdr::platform
