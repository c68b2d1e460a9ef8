// A library named SimConnect.dll that has only the first of the calls the program makes: the
// loader's test shows that a missing call is named (tests/simlink/sim_client_thread_test.cpp).
#include <windows.h>

extern "C" __declspec(dllexport) HRESULT SimConnect_Open(HANDLE* handle, LPCSTR, HWND, DWORD, HANDLE, DWORD) {
    if (handle != nullptr) *handle = nullptr;
    return E_FAIL;
}
