#include "app/entry.h"

#include <cstdio>
#include <exception>

#include "app/app_main.h"
#include "core/log.h"

namespace {

constexpr const wchar_t* instanceMutexName = L"Local\\$HMOR$";

}  // namespace

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE /*previousInstance*/, LPWSTR /*commandLine*/, int /*showCommand*/) {
    HANDLE instanceMutex = CreateMutexW(nullptr, FALSE, instanceMutexName);
    if (GetLastError() == ERROR_ALREADY_EXISTS) {
        if (instanceMutex != nullptr) CloseHandle(instanceMutex);
        return -1;
    }
    int result = 1;
    try {
        qdr::gf_initLog();
        result = qdr::gf_appMain(instance);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
    }
    qdr::gf_closeLog();
    if (instanceMutex != nullptr) CloseHandle(instanceMutex);
    return result;
}
