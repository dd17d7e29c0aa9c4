#include "ledger.h"

#include <map>
#include <mutex>
#include <type_traits>
#include <utility>

#include "core/platform.h"

namespace fault {

namespace {

using ausrvc::platform::Calls;

// The platform's own functions, kept before the wrappers replace them in the table.
ausrvc::platform::Table Real;

std::mutex LedgerLock;
std::map<std::pair<Resource, uint64_t>, long>* Live;  // never freed: outlives every test
long Counts[static_cast<int>(Resource::Count)];

template <class Value>
uint64_t Key(Value value) {
    if constexpr (std::is_pointer_v<Value>) {
        return static_cast<uint64_t>(reinterpret_cast<uintptr_t>(value));
    } else {
        return static_cast<uint64_t>(value);
    }
}

template <class Value>
void Acquire(Resource resource, Value value) {
    std::lock_guard<std::mutex> guard(LedgerLock);
    ++(*Live)[{resource, Key(value)}];
    ++Counts[static_cast<int>(resource)];
}

template <class Value>
void Release(Resource resource, Value value) {
    std::lock_guard<std::mutex> guard(LedgerLock);
    auto found = Live->find({resource, Key(value)});
    if (found == Live->end()) return;  // not acquired through the seam
    if (--found->second == 0) Live->erase(found);
    --Counts[static_cast<int>(resource)];
}

// A timer is named by its thread and number.
uint64_t TimerKey(UINT_PTR id) {
    return (uint64_t{GetCurrentThreadId()} << 32) | (id & 0xFFFFFFFF);
}

HWND WINAPI CreateWindowExA_(DWORD exStyle, LPCSTR className, LPCSTR windowName, DWORD style, int x,
                             int y, int width, int height, HWND parent, HMENU menu,
                             HINSTANCE instance, LPVOID param) {
    HWND window = Real.CreateWindowExA(exStyle, className, windowName, style, x, y, width, height,
                                       parent, menu, instance, param);
    if (window) Acquire(Resource::Window, window);
    return window;
}
BOOL WINAPI DestroyWindow_(HWND window) {
    BOOL done = Real.DestroyWindow(window);
    if (done) Release(Resource::Window, window);
    return done;
}
ATOM WINAPI RegisterClassA_(const WNDCLASSA* wc) {
    ATOM atom = Real.RegisterClassA(wc);
    if (atom) Acquire(Resource::Class, 1);
    return atom;
}
BOOL WINAPI UnregisterClassA_(LPCSTR name, HINSTANCE instance) {
    BOOL done = Real.UnregisterClassA(name, instance);
    if (done) Release(Resource::Class, 1);
    return done;
}
HANDLE WINAPI OpenThread_(DWORD access, BOOL inherit, DWORD thread) {
    HANDLE handle = Real.OpenThread(access, inherit, thread);
    if (handle) Acquire(Resource::Handle, handle);
    return handle;
}
HANDLE WINAPI CreateEventA_(LPSECURITY_ATTRIBUTES attributes, BOOL manual, BOOL initial,
                            LPCSTR name) {
    HANDLE event = Real.CreateEventA(attributes, manual, initial, name);
    if (event) Acquire(Resource::Handle, event);
    return event;
}
uintptr_t __cdecl BeginThread_(void* security, unsigned stack, unsigned(__stdcall* start)(void*),
                               void* argument, unsigned flags, unsigned* id) {
    uintptr_t thread = Real._beginthreadex(security, stack, start, argument, flags, id);
    if (thread) Acquire(Resource::Handle, thread);
    return thread;
}
BOOL WINAPI CloseHandle_(HANDLE handle) {
    BOOL done = Real.CloseHandle(handle);
    if (done) Release(Resource::Handle, handle);
    return done;
}
UINT_PTR WINAPI SetTimer_(HWND window, UINT_PTR id, UINT elapse, TIMERPROC proc) {
    UINT_PTR timer = Real.SetTimer(window, id, elapse, proc);
    if (timer) Acquire(Resource::Timer, TimerKey(timer));
    return timer;
}
BOOL WINAPI KillTimer_(HWND window, UINT_PTR id) {
    BOOL done = Real.KillTimer(window, id);
    if (done) Release(Resource::Timer, TimerKey(id));
    return done;
}
HANDLE WINAPI FindFirstFileA_(LPCSTR pattern, LPWIN32_FIND_DATAA found) {
    HANDLE search = Real.FindFirstFileA(pattern, found);
    if (search != INVALID_HANDLE_VALUE) Acquire(Resource::Search, search);
    return search;
}
BOOL WINAPI FindClose_(HANDLE search) {
    BOOL done = Real.FindClose(search);
    if (done) Release(Resource::Search, search);
    return done;
}
HMODULE WINAPI LoadLibraryA_(LPCSTR path) {
    HMODULE module = Real.LoadLibraryA(path);
    if (module) Acquire(Resource::Module, module);
    return module;
}
BOOL WINAPI FreeLibrary_(HMODULE module) {
    BOOL done = Real.FreeLibrary(module);
    if (done) Release(Resource::Module, module);
    return done;
}
LONG WINAPI RegOpenKeyExA_(HKEY key, LPCSTR subkey, DWORD options, REGSAM access, PHKEY out) {
    LONG status = Real.RegOpenKeyExA(key, subkey, options, access, out);
    if (status == ERROR_SUCCESS && out) Acquire(Resource::Key, *out);
    return status;
}
LONG WINAPI RegCloseKey_(HKEY key) {
    LONG status = Real.RegCloseKey(key);
    if (status == ERROR_SUCCESS) Release(Resource::Key, key);
    return status;
}
HGLOBAL WINAPI GlobalAlloc_(UINT flags, SIZE_T size) {
    HGLOBAL block = Real.GlobalAlloc(flags, size);
    if (block) Acquire(Resource::GlobalBlock, block);
    return block;
}
HGLOBAL WINAPI GlobalReAlloc_(HGLOBAL block, SIZE_T size, UINT flags) {
    HGLOBAL resized = Real.GlobalReAlloc(block, size, flags);
    if (resized && resized != block) {
        Release(Resource::GlobalBlock, block);
        Acquire(Resource::GlobalBlock, resized);
    }
    return resized;
}
HGLOBAL WINAPI GlobalFree_(HGLOBAL block) {
    HGLOBAL left = Real.GlobalFree(block);
    if (!left) Release(Resource::GlobalBlock, block);
    return left;
}

}  // namespace

const char* ResourceName(Resource resource) {
    static const char* const names[] = {"windows",  "classes", "handles", "timers",
                                        "searches", "modules", "keys",    "global blocks"};
    return names[static_cast<int>(resource)];
}

void InstallLedger() {
    static const bool installed = [] {
        Live = new std::map<std::pair<Resource, uint64_t>, long>;
        Real = Calls;
        Calls.CreateWindowExA = CreateWindowExA_;
        Calls.DestroyWindow = DestroyWindow_;
        Calls.RegisterClassA = RegisterClassA_;
        Calls.UnregisterClassA = UnregisterClassA_;
        Calls.OpenThread = OpenThread_;
        Calls.CreateEventA = CreateEventA_;
        Calls._beginthreadex = BeginThread_;
        Calls.CloseHandle = CloseHandle_;
        Calls.SetTimer = SetTimer_;
        Calls.KillTimer = KillTimer_;
        Calls.FindFirstFileA = FindFirstFileA_;
        Calls.FindClose = FindClose_;
        Calls.LoadLibraryA = LoadLibraryA_;
        Calls.FreeLibrary = FreeLibrary_;
        Calls.RegOpenKeyExA = RegOpenKeyExA_;
        Calls.RegCloseKey = RegCloseKey_;
        Calls.GlobalAlloc = GlobalAlloc_;
        Calls.GlobalReAlloc = GlobalReAlloc_;
        Calls.GlobalFree = GlobalFree_;
        return true;
    }();
    (void)installed;
}

long Held(Resource resource) {
    std::lock_guard<std::mutex> guard(LedgerLock);
    return Counts[static_cast<int>(resource)];
}

long HeldInAll() {
    long all = 0;
    for (int r = 0; r < static_cast<int>(Resource::Count); ++r)
        all += Held(static_cast<Resource>(r));
    return all;
}

std::string HeldText() {
    std::string text;
    for (int r = 0; r < static_cast<int>(Resource::Count); ++r) {
        const long n = Held(static_cast<Resource>(r));
        if (n == 0) continue;
        if (!text.empty()) text += ", ";
        text += std::to_string(n) + " " + ResourceName(static_cast<Resource>(r));
    }
    return text.empty() ? "nothing" : text;
}

}  // namespace fault
