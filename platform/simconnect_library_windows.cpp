// SimConnect.dll loaded at run time, and the SimConnect calls of platform/simconnect.h passed on
// to it. The program imports nothing of it: without the library it starts all the same, says
// what is missing and waits as for a simulator that is not running.
#include "platform/simconnect_library.h"

#include <atomic>
#include <cwctype>
#include <memory>
#include <mutex>
#include <optional>
#include <string_view>

#include "platform/known_folders.h"
#include "platform/simconnect.h"

namespace qdr::platform {

namespace {

namespace fs = std::filesystem;

// Joined to each candidate folder to form the path that is checked and then loaded.
constexpr const wchar_t* libraryName = L"SimConnect.dll";
// The default folders of the SDKs of MSFS 2020 and MSFS 2024.
constexpr const wchar_t* sdkLibraryFolders[] = {L"C:\\MSFS SDK\\SimConnect SDK\\lib",
                                                L"C:\\MSFS 2024 SDK\\SimConnect SDK\\lib"};
// The SDK's library needs Microsoft's C and C++ runtime, which a machine may lack.
constexpr std::string_view runtimeHint =
    "a library it needs is missing or too old: install the Visual C++ runtime, the x64 "
    "\"Microsoft Visual C++ Redistributable\"";
// Goes with ERROR_BAD_EXE_FORMAT, which Windows gives for a damaged file and also for a DLL built
// for another processor, such as a 32-bit one in a 64-bit program.
constexpr std::string_view formatHint =
    "it is not a 64-bit Windows library (DLL): replace it with SimConnect SDK\\lib\\SimConnect.dll of the "
    "simulator's SDK";
// Exported by the library of MSFS 2024's SDK only; looked up to say which SDK it came from.
constexpr const char* optionalExport = "SimConnect_AICreateNonATCAircraft_EX1";

// Every call the program makes, looked up once when the library is loaded.
struct Calls {
    // The pointers below lead into this module and hold only while it stays loaded. Calls has no
    // destructor that unloads it; lf_load does so itself when it rejects a library.
    HMODULE module = nullptr;
    // The types come from the declarations in platform/simconnect.h, so a pointer cannot drift
    // from the signature of the function that passes its arguments on. A new call needs three
    // things: a member here, its line in lf_resolveAll and its forwarding function at the end.
    decltype(&::SimConnect_Open) open = nullptr;
    decltype(&::SimConnect_Close) close = nullptr;
    decltype(&::SimConnect_CallDispatch) callDispatch = nullptr;
    decltype(&::SimConnect_AddToDataDefinition) addToDataDefinition = nullptr;
    decltype(&::SimConnect_RequestDataOnSimObject) requestDataOnSimObject = nullptr;
    decltype(&::SimConnect_RequestDataOnSimObjectType) requestDataOnSimObjectType = nullptr;
    decltype(&::SimConnect_SetDataOnSimObject) setDataOnSimObject = nullptr;
    decltype(&::SimConnect_SubscribeToSystemEvent) subscribeToSystemEvent = nullptr;
    decltype(&::SimConnect_MapClientEventToSimEvent) mapClientEventToSimEvent = nullptr;
    decltype(&::SimConnect_AddClientEventToNotificationGroup) addClientEventToNotificationGroup = nullptr;
    decltype(&::SimConnect_SetNotificationGroupPriority) setNotificationGroupPriority = nullptr;
    decltype(&::SimConnect_TransmitClientEvent) transmitClientEvent = nullptr;
    decltype(&::SimConnect_AICreateNonATCAircraft) aiCreateNonAtcAircraft = nullptr;
    decltype(&::SimConnect_AIRemoveObject) aiRemoveObject = nullptr;
    decltype(&::SimConnect_AIReleaseControl) aiReleaseControl = nullptr;
    decltype(&::SimConnect_AISetAircraftFlightPlan) aiSetAircraftFlightPlan = nullptr;
    decltype(&::SimConnect_GetLastSentPacketID) getLastSentPacketId = nullptr;
};

// Held for a whole load, so that threads loading at once end up with one library. The forwarding
// functions do not take it; they read the atomic pointer instead.
std::mutex loadMutex;
std::unique_ptr<Calls> loadedCalls;       // under loadMutex; never freed once set
std::atomic<const Calls*> calls{nullptr};  // the same, for the calls of any thread
// Written by lf_load on success and handed out again by each later gf_loadSimConnect.
std::string loadedText;                    // under loadMutex
// Also under loadMutex. Unset means the real folders; a list that is set but empty means that no
// folder is searched.
std::optional<std::vector<fs::path>> testFolders;

// u8string gives UTF-8 whatever the system's code page is, while string() would go through that
// code page and can fail on characters it lacks. The bytes are copied because char8_t text does
// not convert to std::string by itself.
std::string lf_utf8(const fs::path& path) {
    const std::u8string text = path.u8string();
    return {text.begin(), text.end()};
}

// The system's text of an error, without the inserts ("%1") it leaves for a caller to fill.
std::string lf_systemMessage(DWORD error) {
    // With FORMAT_MESSAGE_ALLOCATE_BUFFER the system allocates the text and stores its address
    // here, which is why the address of this pointer is passed, cast to the buffer's type.
    wchar_t* buffer = nullptr;
    const DWORD length = FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                                            FORMAT_MESSAGE_IGNORE_INSERTS,
                                        nullptr, error, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
    std::wstring text = length > 0 && buffer != nullptr ? std::wstring(buffer, length) : std::wstring();
    // The system's buffer has to go back through LocalFree. After a failure the pointer is still
    // null, which LocalFree accepts.
    LocalFree(buffer);
    // "%1 is not valid" becomes "the file is not valid": at is 0, end moves past the digit to 2,
    // and those two characters are replaced. The search then goes on from the same place, which
    // ends because the replacement holds no percent sign.
    for (std::size_t at = text.find(L'%'); at != std::wstring::npos; at = text.find(L'%', at)) {
        std::size_t end = at + 1;
        while (end < text.size() && std::iswdigit(text[end]) != 0) ++end;
        // A percent sign without digits is plain text and stays. Moving past it keeps the loop
        // from finding the same one again.
        if (end == at + 1) {
            at = end;
            continue;
        }
        // An insert may carry its format between exclamation marks ("%1!s!").
        if (end < text.size() && text[end] == L'!') {
            // For "%1!s!" end is 2 and the closing mark is at 4, so end becomes 5 and the whole
            // insert goes. Without a closing mark everything up to the end of the text counts as
            // the insert.
            const std::size_t close = text.find(L'!', end + 1);
            end = close == std::wstring::npos ? text.size() : close + 1;
        }
        text.replace(at, end - at, L"the file");
    }
    while (!text.empty() && (text.back() == L'\r' || text.back() == L'\n' || text.back() == L' ')) text.pop_back();
    // Reached when the system has no text for the error or only blanks and line ends; error 5
    // would then read "error 5".
    if (text.empty()) return "error " + std::to_string(error);
    // The path serves only as a converter from wide text to UTF-8 here.
    return lf_utf8(fs::path(text)) + " (error " + std::to_string(error) + ")";
}

// GetProcAddress's result as the call's own type (through the one function type that matches
// every other).
template <typename F>
void lf_resolve(HMODULE module, const char* name, F& call, std::string& missing) {
    call = reinterpret_cast<F>(reinterpret_cast<void (*)()>(GetProcAddress(module, name)));
    // Only the first missing name is kept, but the lookups after it still run.
    if (call == nullptr && missing.empty()) missing = name;
}

// The first call the library lacks; empty when it has them all.
std::string lf_resolveAll(Calls& c) {
    // The compiler cannot tell whether a name belongs to the member beside it, because lf_resolve
    // casts whatever address it gets. A wrong pair would call one function with another's
    // arguments. The names are case-sensitive.
    std::string missing;
    lf_resolve(c.module, "SimConnect_Open", c.open, missing);
    lf_resolve(c.module, "SimConnect_Close", c.close, missing);
    lf_resolve(c.module, "SimConnect_CallDispatch", c.callDispatch, missing);
    lf_resolve(c.module, "SimConnect_AddToDataDefinition", c.addToDataDefinition, missing);
    lf_resolve(c.module, "SimConnect_RequestDataOnSimObject", c.requestDataOnSimObject, missing);
    lf_resolve(c.module, "SimConnect_RequestDataOnSimObjectType", c.requestDataOnSimObjectType, missing);
    lf_resolve(c.module, "SimConnect_SetDataOnSimObject", c.setDataOnSimObject, missing);
    lf_resolve(c.module, "SimConnect_SubscribeToSystemEvent", c.subscribeToSystemEvent, missing);
    lf_resolve(c.module, "SimConnect_MapClientEventToSimEvent", c.mapClientEventToSimEvent, missing);
    lf_resolve(c.module, "SimConnect_AddClientEventToNotificationGroup", c.addClientEventToNotificationGroup,
               missing);
    lf_resolve(c.module, "SimConnect_SetNotificationGroupPriority", c.setNotificationGroupPriority, missing);
    lf_resolve(c.module, "SimConnect_TransmitClientEvent", c.transmitClientEvent, missing);
    lf_resolve(c.module, "SimConnect_AICreateNonATCAircraft", c.aiCreateNonAtcAircraft, missing);
    lf_resolve(c.module, "SimConnect_AIRemoveObject", c.aiRemoveObject, missing);
    lf_resolve(c.module, "SimConnect_AIReleaseControl", c.aiReleaseControl, missing);
    lf_resolve(c.module, "SimConnect_AISetAircraftFlightPlan", c.aiSetAircraftFlightPlan, missing);
    lf_resolve(c.module, "SimConnect_GetLastSentPacketID", c.getLastSentPacketId, missing);
    // An empty result means that no pointer in c is null, which the forwarding functions rely on.
    return missing;
}

// False for a folder, for a missing file and for a path whose attributes cannot be read.
// gf_loadSimConnect uses it to pass over folders without the library, lf_loadProblem to tell a
// missing library from a missing dependency.
bool lf_isFile(const fs::path& path) {
    const DWORD attributes = GetFileAttributesW(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

// Why a library that is there did not load, and what mends it.
std::string lf_loadProblem(const fs::path& path, DWORD error) {
    const std::string library = "SimConnect.dll " + lf_utf8(path) + " cannot be loaded: ";
    switch (error) {
        // "Module not found" names the library itself only when it is not there (any more);
        // for one that is there it is a library it imports.
        case ERROR_MOD_NOT_FOUND:
            // The file was there when gf_loadSimConnect looked, but it can vanish before the load,
            // so it is checked again.
            if (!lf_isFile(path))
                return "SimConnect.dll " + lf_utf8(path) + " is gone: " + std::string(simConnectCopyHint);
            return library + std::string(runtimeHint);
        // While a library is loading this means that one it imports was found but lacks a
        // function, the "too old" case of the hint.
        case ERROR_PROC_NOT_FOUND:
            return library + std::string(runtimeHint);
        case ERROR_BAD_EXE_FORMAT:
            return library + std::string(formatHint);
        default:
            return library + lf_systemMessage(error);
    }
}

// Loads one candidate; on failure says why.
std::unique_ptr<Calls> lf_load(const fs::path& path, std::string& problem) {
    // By its full path; its own dependencies only from its folder and System32.
    const HMODULE module =
        LoadLibraryExW(path.c_str(), nullptr, LOAD_LIBRARY_SEARCH_DLL_LOAD_DIR | LOAD_LIBRARY_SEARCH_SYSTEM32);
    // The error code is read as an argument, before lf_loadProblem runs, since the system calls
    // made in there could overwrite it.
    if (module == nullptr) {
        problem = lf_loadProblem(path, GetLastError());
        return nullptr;
    }
    auto loaded = std::make_unique<Calls>();
    loaded->module = module;
    // All or nothing: a library that lacks even one required call is unloaded and reported by that
    // call's name, so a partly filled Calls never leaves this function.
    if (const std::string missing = lf_resolveAll(*loaded); !missing.empty()) {
        FreeLibrary(module);
        problem = "SimConnect.dll " + lf_utf8(path) + " has no " + missing + ": " + std::string(simConnectCopyHint);
        return nullptr;
    }
    // Set only once nothing can reject the library any more; the caller holds loadMutex. The
    // optional export changes just this text, and its absence is no failure.
    loadedText = "SimConnect.dll loaded: " + lf_utf8(path) +
                 (GetProcAddress(module, optionalExport) != nullptr
                      ? std::string(" (with ") + optionalExport + ", the SDK of MSFS 2024)"
                      : std::string(" (without ") + optionalExport + ", an SDK before MSFS 2024)");
    return loaded;
}

// Null until a load has succeeded, and never null again after that. The acquire pairs with the
// release store in gf_loadSimConnect, so a thread that sees the pointer also sees the filled table
// behind it.
const Calls* lf_calls() { return calls.load(std::memory_order_acquire); }

}  // namespace

// May be called repeatedly. After a success it returns the same text without looking at the
// folders again; after a failure it searches anew, so a library installed in the meantime is found
// by the next call.
SimConnectLibrary gf_loadSimConnect() {
    std::lock_guard lock(loadMutex);
    if (loadedCalls) return {true, loadedText};
    std::string problem;
    const std::vector<fs::path> folders = testFolders ? *testFolders : gf_simConnectFolders();
    for (const fs::path& folder : folders) {
        const fs::path path = folder / libraryName;
        // A folder without the library is no problem in itself and leaves no message.
        if (!lf_isFile(path)) continue;
        std::string why;
        // A library that fails to load does not end the search. With a broken one in the first
        // folder and a good one in the second, the second is used and the first's message is
        // dropped.
        if (auto loaded = lf_load(path, why)) {
            loadedCalls = std::move(loaded);
            // Published last, when loadedCalls owns the complete table. From here on other threads
            // may call through it without the lock, so the table must not be changed or freed.
            calls.store(loadedCalls.get(), std::memory_order_release);
            return {true, loadedText};
        }
        // The first failure is the one reported, as its folder comes first in the order of
        // preference.
        if (problem.empty()) problem = why;
    }
    // Still empty only when no folder held the file. An unknown program folder is passed as an
    // empty path.
    if (problem.empty()) problem = gf_simConnectNotFoundText(folders, gf_executableFolder().value_or(fs::path()));
    return {false, problem};
}

// The order is the preference: a copy beside the program wins over the SDK folders. When the
// program's folder cannot be found, the list has two entries instead of three.
std::vector<fs::path> gf_simConnectFolders() {
    std::vector<fs::path> folders;
    if (const auto program = gf_executableFolder()) folders.push_back(*program);
    for (const wchar_t* sdk : sdkLibraryFolders) folders.emplace_back(sdk);
    return folders;
}

// Looks up any export by name, including those that Calls does not hold. Null when no library is
// loaded or when it has no such export.
void* gf_simConnectExport(const char* name) {
    const Calls* c = lf_calls();
    if (c == nullptr) return nullptr;
    return reinterpret_cast<void*>(reinterpret_cast<void (*)()>(GetProcAddress(c->module, name)));
}

// Takes effect at the next search. Once a library is loaded gf_loadSimConnect returns before it
// reads the folders, so a test has to set them before the first successful load.
void gf_setSimConnectFoldersForTests(std::vector<std::filesystem::path> folders) {
    std::lock_guard lock(loadMutex);
    testFolders = std::move(folders);
}

}  // namespace qdr::platform

// --- the calls, passed on to the library; without one they fail

using qdr::platform::lf_calls;

// Like the functions below, it needs to check only the table, since a published one has no null
// pointers. Without a library it returns E_FAIL and leaves *phSimConnect as it was.
HRESULT SimConnect_Open(HANDLE* phSimConnect, LPCSTR szName, HWND hWnd, DWORD UserEventWin32, HANDLE hEventHandle,
                        DWORD ConfigIndex) {
    const auto* c = lf_calls();
    return c ? c->open(phSimConnect, szName, hWnd, UserEventWin32, hEventHandle, ConfigIndex) : E_FAIL;
}

// Ends the connection but not the library, which stays loaded, so a later SimConnect_Open goes
// through the same table.
HRESULT SimConnect_Close(HANDLE hSimConnect) {
    const auto* c = lf_calls();
    return c ? c->close(hSimConnect) : E_FAIL;
}

// The library runs pfcnDispatch inside this call. No lock of this code is held meanwhile, so the
// callback may make SimConnect calls of its own.
HRESULT SimConnect_CallDispatch(HANDLE hSimConnect, DispatchProc pfcnDispatch, void* pContext) {
    const auto* c = lf_calls();
    return c ? c->callDispatch(hSimConnect, pfcnDispatch, pContext) : E_FAIL;
}

HRESULT SimConnect_AddToDataDefinition(HANDLE hSimConnect, SIMCONNECT_DATA_DEFINITION_ID DefineID,
                                       const char* DatumName, const char* UnitsName, SIMCONNECT_DATATYPE DatumType,
                                       float fEpsilon, DWORD DatumID) {
    const auto* c = lf_calls();
    return c ? c->addToDataDefinition(hSimConnect, DefineID, DatumName, UnitsName, DatumType, fEpsilon, DatumID)
             : E_FAIL;
}

HRESULT SimConnect_RequestDataOnSimObject(HANDLE hSimConnect, SIMCONNECT_DATA_REQUEST_ID RequestID,
                                          SIMCONNECT_DATA_DEFINITION_ID DefineID, SIMCONNECT_OBJECT_ID ObjectID,
                                          SIMCONNECT_PERIOD Period, SIMCONNECT_DATA_REQUEST_FLAG Flags, DWORD origin,
                                          DWORD interval, DWORD limit) {
    const auto* c = lf_calls();
    return c ? c->requestDataOnSimObject(hSimConnect, RequestID, DefineID, ObjectID, Period, Flags, origin, interval,
                                         limit)
             : E_FAIL;
}

HRESULT SimConnect_RequestDataOnSimObjectType(HANDLE hSimConnect, SIMCONNECT_DATA_REQUEST_ID RequestID,
                                              SIMCONNECT_DATA_DEFINITION_ID DefineID, DWORD dwRadiusMeters,
                                              SIMCONNECT_SIMOBJECT_TYPE type) {
    const auto* c = lf_calls();
    return c ? c->requestDataOnSimObjectType(hSimConnect, RequestID, DefineID, dwRadiusMeters, type) : E_FAIL;
}

HRESULT SimConnect_SetDataOnSimObject(HANDLE hSimConnect, SIMCONNECT_DATA_DEFINITION_ID DefineID,
                                      SIMCONNECT_OBJECT_ID ObjectID, SIMCONNECT_DATA_SET_FLAG Flags, DWORD ArrayCount,
                                      DWORD cbUnitSize, void* pDataSet) {
    const auto* c = lf_calls();
    return c ? c->setDataOnSimObject(hSimConnect, DefineID, ObjectID, Flags, ArrayCount, cbUnitSize, pDataSet)
             : E_FAIL;
}

HRESULT SimConnect_SubscribeToSystemEvent(HANDLE hSimConnect, SIMCONNECT_CLIENT_EVENT_ID EventID,
                                          const char* SystemEventName) {
    const auto* c = lf_calls();
    return c ? c->subscribeToSystemEvent(hSimConnect, EventID, SystemEventName) : E_FAIL;
}

HRESULT SimConnect_MapClientEventToSimEvent(HANDLE hSimConnect, SIMCONNECT_CLIENT_EVENT_ID EventID,
                                            const char* EventName) {
    const auto* c = lf_calls();
    return c ? c->mapClientEventToSimEvent(hSimConnect, EventID, EventName) : E_FAIL;
}

HRESULT SimConnect_AddClientEventToNotificationGroup(HANDLE hSimConnect, SIMCONNECT_NOTIFICATION_GROUP_ID GroupID,
                                                     SIMCONNECT_CLIENT_EVENT_ID EventID, BOOL bMaskable) {
    const auto* c = lf_calls();
    return c ? c->addClientEventToNotificationGroup(hSimConnect, GroupID, EventID, bMaskable) : E_FAIL;
}

HRESULT SimConnect_SetNotificationGroupPriority(HANDLE hSimConnect, SIMCONNECT_NOTIFICATION_GROUP_ID GroupID,
                                                DWORD uPriority) {
    const auto* c = lf_calls();
    return c ? c->setNotificationGroupPriority(hSimConnect, GroupID, uPriority) : E_FAIL;
}

HRESULT SimConnect_TransmitClientEvent(HANDLE hSimConnect, SIMCONNECT_OBJECT_ID ObjectID,
                                       SIMCONNECT_CLIENT_EVENT_ID EventID, DWORD dwData,
                                       SIMCONNECT_NOTIFICATION_GROUP_ID GroupID, SIMCONNECT_EVENT_FLAG Flags) {
    const auto* c = lf_calls();
    return c ? c->transmitClientEvent(hSimConnect, ObjectID, EventID, dwData, GroupID, Flags) : E_FAIL;
}

HRESULT SimConnect_AICreateNonATCAircraft(HANDLE hSimConnect, const char* szContainerTitle, const char* szTailNumber,
                                          SIMCONNECT_DATA_INITPOSITION InitPos, SIMCONNECT_DATA_REQUEST_ID RequestID) {
    const auto* c = lf_calls();
    return c ? c->aiCreateNonAtcAircraft(hSimConnect, szContainerTitle, szTailNumber, InitPos, RequestID) : E_FAIL;
}

HRESULT SimConnect_AIRemoveObject(HANDLE hSimConnect, SIMCONNECT_OBJECT_ID ObjectID,
                                  SIMCONNECT_DATA_REQUEST_ID RequestID) {
    const auto* c = lf_calls();
    return c ? c->aiRemoveObject(hSimConnect, ObjectID, RequestID) : E_FAIL;
}

HRESULT SimConnect_AIReleaseControl(HANDLE hSimConnect, SIMCONNECT_OBJECT_ID ObjectID,
                                    SIMCONNECT_DATA_REQUEST_ID RequestID) {
    const auto* c = lf_calls();
    return c ? c->aiReleaseControl(hSimConnect, ObjectID, RequestID) : E_FAIL;
}

HRESULT SimConnect_AISetAircraftFlightPlan(HANDLE hSimConnect, SIMCONNECT_OBJECT_ID ObjectID,
                                           const char* szFlightPlanPath, SIMCONNECT_DATA_REQUEST_ID RequestID) {
    const auto* c = lf_calls();
    return c ? c->aiSetAircraftFlightPlan(hSimConnect, ObjectID, szFlightPlanPath, RequestID) : E_FAIL;
}

// Without a library *pdwSendID is not written, so a caller must check the result before using the
// number.
HRESULT SimConnect_GetLastSentPacketID(HANDLE hSimConnect, DWORD* pdwSendID) {
    const auto* c = lf_calls();
    return c ? c->getLastSentPacketId(hSimConnect, pdwSendID) : E_FAIL;
}
