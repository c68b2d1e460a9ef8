#include "platform/thread_name.h"

#include <windows.h>

#include <climits>

namespace qdr::platform {

namespace {

// The thread description calls came with Windows 10 1607; they are looked up, so that a system
// (or a header set) without them only leaves the threads unnamed.
using SetDescription = HRESULT(WINAPI*)(HANDLE, PCWSTR);
using GetDescription = HRESULT(WINAPI*)(HANDLE, PWSTR*);

template <typename Function>
Function lf_kernelFunction(const char* name) {
    HMODULE kernel = GetModuleHandleW(L"kernel32.dll");
    if (kernel == nullptr) return nullptr;
    // Through the one function type that converts to every other without a warning.
    return reinterpret_cast<Function>(reinterpret_cast<void (*)()>(GetProcAddress(kernel, name)));
}

}  // namespace

void gf_setThreadName(std::string_view name) {
    static const auto setDescription = lf_kernelFunction<SetDescription>("SetThreadDescription");
    if (setDescription == nullptr || name.size() > static_cast<std::size_t>(INT_MAX)) return;
    const int size = static_cast<int>(name.size());
    const int length = ::MultiByteToWideChar(CP_UTF8, 0, name.data(), size, nullptr, 0);
    std::wstring wide(static_cast<std::size_t>(length > 0 ? length : 0), L'\0');
    if (length > 0) ::MultiByteToWideChar(CP_UTF8, 0, name.data(), size, wide.data(), length);
    setDescription(GetCurrentThread(), wide.c_str());
}

std::string gf_threadName() {
    static const auto getDescription = lf_kernelFunction<GetDescription>("GetThreadDescription");
    PWSTR description = nullptr;
    if (getDescription == nullptr || FAILED(getDescription(GetCurrentThread(), &description)) || description == nullptr)
        return {};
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
