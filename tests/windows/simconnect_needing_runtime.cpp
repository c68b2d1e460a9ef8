// A SimConnect.dll that imports a library missing from its folder (and from System32): the
// loader's test shows that it is said to lack a runtime, not to be missing itself
// (tests/simlink/sim_client_thread_test.cpp).
#include <windows.h>

extern "C" int hmor_absent_runtime_call();

extern "C" __declspec(dllexport) HRESULT SimConnect_Open(HANDLE* handle, LPCSTR, HWND, DWORD, HANDLE, DWORD) {
    if (handle != nullptr) *handle = nullptr;
    static_cast<void>(hmor_absent_runtime_call());
    return E_FAIL;
}
