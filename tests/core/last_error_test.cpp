// Why a call failed, through the real DLL: for every cause the library refuses a call for
// itself, the last error that the header's table lists; where the platform refused, the
// platform's own reason, untouched by what the library does afterwards. One table per
// family of functions (the plug-in and profile families have theirs in their suites).
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <string>
#include <thread>

#include "ausrvc.h"
#include "support/error_rows.h"
#include "support/pump.h"

using testing_support::CallOutcome;
using testing_support::ExpectErrors;
using testing_support::Failed;
using testing_support::OnAnotherThread;

namespace {

void Work(uint64_t, uint64_t) {}
void Release(uint64_t, uint64_t) {}
void Expired(uint32_t, uint32_t) {}

constexpr UINT kQuitLoop = WM_USER + 1;

// WM_USER + 1 ends the worker's loop, as a handler may: its window goes, its context stays
// registered until it is destroyed.
LRESULT CALLBACK Handler(HWND, UINT message, WPARAM, LPARAM) {
    if (message != kQuitLoop) return 0;
    PostQuitMessage(0);
    return 1;
}

uint32_t StartWorker() {
    uint64_t context = 0;
    HWND window = nullptr;
    EXPECT_EQ(AuSrvcThreadCreate(&context, &window, Handler), AUSRVC_OK);
    return static_cast<uint32_t>(context);
}

// A worker context that has been destroyed.
uint32_t DestroyedWorker() {
    const uint32_t worker = StartWorker();
    AuSrvcThreadDestroy(worker);
    return worker;
}

HINSTANCE Dll() { return GetModuleHandleA("ausrvc.dll"); }

// Holds the context windows' class, so that the library's registration of it is refused.
struct ClassTaken {
    ClassTaken() {
        WNDCLASSA wc = {};
        wc.lpfnWndProc = DefWindowProcA;
        wc.hInstance = Dll();
        wc.lpszClassName = AUSRVC_WINDOW_CLASS;
        EXPECT_NE(RegisterClassA(&wc), 0);
    }
    ~ClassTaken() { UnregisterClassA(AUSRVC_WINDOW_CLASS, Dll()); }
};

// A start-up made by the thread of a start-up or shut-down under way, from a hook that
// the window's creation or destruction runs.
int hookCode = 0;
bool askedInside = false;
CallOutcome inside{false, 0};

LRESULT CALLBACK StartUpInside(int code, WPARAM wParam, LPARAM lParam) {
    if (code == hookCode && !askedInside) {
        askedInside = true;
        inside = Failed(AuSrvcStartup() == AUSRVC_FAILED);
    }
    return CallNextHookEx(nullptr, code, wParam, lParam);
}

CallOutcome StartUpDuring(int code) {
    hookCode = code;
    askedInside = false;
    HHOOK hook = SetWindowsHookExA(WH_CBT, StartUpInside, nullptr, GetCurrentThreadId());
    EXPECT_NE(hook, nullptr);
    if (AuSrvcStartup() == AUSRVC_OK) AuSrvcShutdown();
    UnhookWindowsHookEx(hook);
    EXPECT_TRUE(askedInside);
    return askedInside ? inside : CallOutcome{false, 0};
}

}  // namespace

TEST(LastErrorTest, StartUpAndShutDown) {
    ExpectErrors({
        {"AuSrvcStartup", "on the thread of the first start-up, from inside it",
         AUSRVC_ERROR_WOULD_DEADLOCK, [] { return StartUpDuring(HCBT_CREATEWND); }},
        {"AuSrvcStartup", "on the thread of the last shut-down, from inside it",
         AUSRVC_ERROR_WOULD_DEADLOCK, [] { return StartUpDuring(HCBT_DESTROYWND); }},
        {"AuSrvcStartup", "the main context's thread has ended", AUSRVC_ERROR_NO_CONTEXT,
         [] {
             std::thread([] { AuSrvcStartup(); }).join();
             const CallOutcome outcome = Failed(AuSrvcStartup() == AUSRVC_FAILED);
             EXPECT_EQ(AuSrvcShutdown(), AUSRVC_OK);  // the ended thread's start-up
             return outcome;
         }},
        {"AuSrvcStartup", "the platform refused the window class: its reason",
         ERROR_CLASS_ALREADY_EXISTS,
         [] {
             ClassTaken taken;
             return Failed(AuSrvcStartup() == AUSRVC_FAILED);
         }},
        {"AuSrvcShutdown", "the last one, on another thread", AUSRVC_ERROR_WRONG_THREAD,
         [] {
             EXPECT_EQ(AuSrvcStartup(), AUSRVC_OK);
             const CallOutcome outcome =
                 OnAnotherThread([] { return Failed(AuSrvcShutdown() == AUSRVC_FAILED); });
             AuSrvcShutdown();
             return outcome;
         }},
    });
}

TEST(LastErrorTest, HandOversAndMessages) {
    const uint32_t worker = StartWorker();
    const uint32_t destroyed = DestroyedWorker();
    const uint32_t noContext = 0x7FFFFFF0;
    ASSERT_EQ(AuSrvcBindInstanceToContext(7001, destroyed), AUSRVC_OK);
    ExpectErrors({
        {"AuSrvcGetContext", "null address", AUSRVC_ERROR_INVALID_ARGUMENT,
         [] { return Failed(AuSrvcGetContext(nullptr) == AUSRVC_FAILED); }},
        {"AuSrvcYield", "null callback", AUSRVC_ERROR_INVALID_ARGUMENT,
         [] { return Failed(AuSrvcYield(nullptr, 0, 0) == AUSRVC_FAILED); }},
        {"AuSrvcYield", "a thread that is no context", AUSRVC_ERROR_NO_CONTEXT,
         [] { return Failed(AuSrvcYield(Work, 0, 0) == AUSRVC_FAILED); }},
        {"AuSrvcYieldEx", "a thread that is no context", AUSRVC_ERROR_NO_CONTEXT,
         [] { return Failed(AuSrvcYieldEx(Work, Release, 0, 0) == AUSRVC_FAILED); }},
        {"AuSrvcYieldToMain", "not started", AUSRVC_ERROR_NOT_STARTED,
         [] { return Failed(AuSrvcYieldToMain(Work, 0, 0) == AUSRVC_FAILED); }},
        {"AuSrvcYieldToMainEx", "null callback", AUSRVC_ERROR_INVALID_ARGUMENT,
         [] { return Failed(AuSrvcYieldToMainEx(nullptr, Release, 0, 0) == AUSRVC_FAILED); }},
        {"AuSrvcYieldToMainEx", "not started", AUSRVC_ERROR_NOT_STARTED,
         [] { return Failed(AuSrvcYieldToMainEx(Work, Release, 0, 0) == AUSRVC_FAILED); }},
        {"AuSrvcChangeContext", "an unknown context", AUSRVC_ERROR_NO_CONTEXT,
         [] { return Failed(AuSrvcChangeContext(noContext, Work, 0, 0) == AUSRVC_FAILED); }},
        {"AuSrvcChangeContext", "a destroyed worker", AUSRVC_ERROR_NO_CONTEXT,
         [destroyed] {
             return Failed(AuSrvcChangeContext(destroyed, Work, 0, 0) == AUSRVC_FAILED);
         }},
        {"AuSrvcChangeContextEx", "null callback", AUSRVC_ERROR_INVALID_ARGUMENT,
         [worker] {
             return Failed(AuSrvcChangeContextEx(worker, nullptr, Release, 0, 0) == AUSRVC_FAILED);
         }},
        {"AuSrvcChangeContextByInstance", "an unbound instance", AUSRVC_ERROR_NO_CONTEXT,
         [] { return Failed(AuSrvcChangeContextByInstance(7002, Work, 0, 0) == AUSRVC_FAILED); }},
        {"AuSrvcChangeContextByInstanceEx", "a binding that names no context",
         AUSRVC_ERROR_NO_CONTEXT,
         [] {
             return Failed(AuSrvcChangeContextByInstanceEx(7001, Work, Release, 0, 0) ==
                           AUSRVC_FAILED);
         }},
        {"AuSrvcBindInstanceToContext", "instance 0", AUSRVC_ERROR_INVALID_ARGUMENT,
         [worker] { return Failed(AuSrvcBindInstanceToContext(0, worker) == AUSRVC_FAILED); }},
        {"AuSrvcBindInstanceToContext", "an instance bound already", AUSRVC_ERROR_ALREADY_BOUND,
         [worker] { return Failed(AuSrvcBindInstanceToContext(7001, worker) == AUSRVC_FAILED); }},
        {"AuSrvcSendMessage", "a reserved number", AUSRVC_ERROR_RESERVED_MESSAGE,
         [worker] {
             return Failed(AuSrvcSendMessage(worker, WM_AVSRVC_WORK, 0, 0) == AUSRVC_FAILED);
         }},
        {"AuSrvcSendMessageEx", "an unknown context", AUSRVC_ERROR_NO_CONTEXT,
         [] {
             LRESULT answer = 0;
             return Failed(AuSrvcSendMessageEx(noContext, WM_USER, 0, 0, &answer) == AUSRVC_FAILED);
         }},
        {"AuSrvcPostMessage", "a reserved number", AUSRVC_ERROR_RESERVED_MESSAGE,
         [worker] {
             return Failed(AuSrvcPostMessage(worker, WM_AVSRVC_QUIT, 0, 0) == AUSRVC_FAILED);
         }},
        {"AuSrvcPostMessage", "a destroyed worker", AUSRVC_ERROR_NO_CONTEXT,
         [destroyed] {
             return Failed(AuSrvcPostMessage(destroyed, WM_USER, 0, 0) == AUSRVC_FAILED);
         }},
        {"AuSrvcPostMessage", "the platform refused the post (the window is gone): its reason",
         ERROR_INVALID_WINDOW_HANDLE,
         [] {
             const uint32_t ended = StartWorker();
             HANDLE thread = OpenThread(SYNCHRONIZE, FALSE, ended);
             EXPECT_EQ(AuSrvcSendMessage(ended, kQuitLoop, 0, 0), AUSRVC_OK);
             EXPECT_EQ(WaitForSingleObject(thread, 5000), WAIT_OBJECT_0);
             CloseHandle(thread);
             const CallOutcome outcome =
                 Failed(AuSrvcPostMessage(ended, WM_USER, 0, 0) == AUSRVC_FAILED);
             AuSrvcThreadDestroy(ended);
             return outcome;
         }},
    });
    AuSrvcThreadDestroy(worker);
}

TEST(LastErrorTest, WorkersAndTimers) {
    ExpectErrors({
        {"AuSrvcThreadCreate", "null handler", AUSRVC_ERROR_INVALID_ARGUMENT,
         [] {
             uint64_t context = 0;
             HWND window = nullptr;
             return Failed(AuSrvcThreadCreate(&context, &window, nullptr) == AUSRVC_FAILED);
         }},
        {"AuSrvcThreadCreate",
         "the platform refused the worker's window class: the worker thread's reason",
         ERROR_CLASS_ALREADY_EXISTS,
         [] {
             ClassTaken taken;
             uint64_t context = 0;
             HWND window = nullptr;
             return Failed(AuSrvcThreadCreate(&context, &window, Handler) == AUSRVC_FAILED);
         }},
        {"AuSrvcTimerStart", "null identifier address", AUSRVC_ERROR_INVALID_ARGUMENT,
         [] { return Failed(AuSrvcTimerStart(nullptr, 10, Expired, 0) == AUSRVC_FAILED); }},
        {"AuSrvcTimerStartEx", "null callback", AUSRVC_ERROR_INVALID_ARGUMENT,
         [] {
             uint32_t id = 0;
             return Failed(AuSrvcTimerStartEx(&id, 10, nullptr, Release, 0, 0) == AUSRVC_FAILED);
         }},
        {"AuSrvcTimerStop", "0, never handed out", AUSRVC_ERROR_INVALID_HANDLE,
         [] { return Failed(AuSrvcTimerStop(0) == AUSRVC_FAILED); }},
        {"AuSrvcTimerStop", "stopped already", AUSRVC_ERROR_INVALID_HANDLE,
         [] {
             uint32_t id = 0;
             EXPECT_EQ(AuSrvcTimerStart(&id, 60000, Expired, 0), AUSRVC_OK);
             EXPECT_EQ(AuSrvcTimerStop(id), AUSRVC_OK);
             return Failed(AuSrvcTimerStop(id) == AUSRVC_FAILED);
         }},
    });
}

TEST(LastErrorTest, MemoryAndModules) {
    ExpectErrors({
        {"AuSrvcMemAlloc", "size 0", AUSRVC_ERROR_INVALID_ARGUMENT,
         [] { return Failed(AuSrvcMemAlloc(0, 0) == nullptr); }},
        {"AuSrvcMemReAlloc", "null block", AUSRVC_ERROR_INVALID_ARGUMENT,
         [] { return Failed(AuSrvcMemReAlloc(nullptr, 16) == nullptr); }},
        {"AuSrvcMemReAlloc", "size 0", AUSRVC_ERROR_INVALID_ARGUMENT,
         [] {
             void* block = AuSrvcMemAlloc(0, 16);
             const CallOutcome outcome = Failed(AuSrvcMemReAlloc(block, 0) == nullptr);
             AuSrvcMemFree(block);
             return outcome;
         }},
        {"AuSrvcMemFree", "null", AUSRVC_ERROR_INVALID_ARGUMENT,
         [] { return Failed(AuSrvcMemFree(nullptr) == AUSRVC_FAILED); }},
        {"AuSrvcMemFree", "no global memory there: the platform's reason", ERROR_INVALID_HANDLE,
         [] {
             int local = 0;
             return Failed(AuSrvcMemFree(&local) == AUSRVC_FAILED);
         }},
        {"AuSrvcFreeModule", "null", AUSRVC_ERROR_INVALID_ARGUMENT,
         [] { return Failed(AuSrvcFreeModule(nullptr) == AUSRVC_FAILED); }},
        {"AuSrvcFreeModule", "this DLL", AUSRVC_ERROR_INVALID_ARGUMENT,
         [] { return Failed(AuSrvcFreeModule(Dll()) == AUSRVC_FAILED); }},
        {"AuSrvcFreeModule", "an address inside a module", AUSRVC_ERROR_NOT_A_MODULE,
         [] {
             auto* inside = reinterpret_cast<HMODULE>(reinterpret_cast<char*>(Dll()) + 0x1000);
             return Failed(AuSrvcFreeModule(inside) == AUSRVC_FAILED);
         }},
        {"AuSrvcFreeModule", "a stack address", AUSRVC_ERROR_NOT_A_MODULE,
         [] {
             int local = 0;
             return Failed(AuSrvcFreeModule(reinterpret_cast<HMODULE>(&local)) == AUSRVC_FAILED);
         }},
    });
}

namespace {

CallOutcome Service(uint16_t family, uint16_t transport, uint16_t kind) {
    Auaddr a = {};
    a.addr1.family = family;
    return Failed(AuSrvcMakeAddrByService(transport, kind, &a, &a) == AUSRVC_FAILED);
}

// A port address of the family with the name as given (up to 124 bytes, unterminated
// when it fills them).
CallOutcome ToCompact(uint16_t family, const std::string& name) {
    Auaddr a = {};
    a.addr1.family = family;
    std::memcpy(a.addr1.port.portName, name.data(), name.size());
    Nsaddr n;
    return Failed(AuSrvcAuaddrToNsaddr(&a, &n) == AUSRVC_FAILED);
}

CallOutcome ToFull(uint16_t family, const std::string& name) {
    Nsaddr n = {};
    n.addr1.family = family;
    std::memcpy(n.addr2.port.portName, name.data(), name.size());
    Auaddr a;
    return Failed(AuSrvcNsaddrToAuaddr(&n, &a) == AUSRVC_FAILED);
}

}  // namespace

TEST(LastErrorTest, Addresses) {
    ExpectErrors({
        {"AuSrvcMakeAddrByService", "null template", AUSRVC_ERROR_INVALID_ARGUMENT,
         [] {
             Auaddr result = {};
             return Failed(AuSrvcMakeAddrByService(1, AUSRVC_SERVICE_SNMP, nullptr, &result) ==
                           AUSRVC_FAILED);
         }},
        {"AuSrvcMakeAddrByService", "a service kind not listed", AUSRVC_ERROR_INVALID_ARGUMENT,
         [] { return Service(AUSRVC_AF_INET, AUSRVC_TRANSPORT_DATAGRAM, 99); }},
        {"AuSrvcMakeAddrByService", "SNMP over a stream", AUSRVC_ERROR_NOT_SUPPORTED,
         [] { return Service(AUSRVC_AF_INET, AUSRVC_TRANSPORT_STREAM, AUSRVC_SERVICE_SNMP); }},
        {"AuSrvcMakeAddrByService", "IPX over a stream", AUSRVC_ERROR_NOT_SUPPORTED,
         [] { return Service(AUSRVC_AF_IPX, AUSRVC_TRANSPORT_STREAM, AUSRVC_SERVICE_NO_PORT); }},
        {"AuSrvcMakeAddrByService", "AppleTalk", AUSRVC_ERROR_NOT_SUPPORTED,
         [] {
             return Service(AUSRVC_AF_APPLETALK, AUSRVC_TRANSPORT_DATAGRAM, AUSRVC_SERVICE_SNMP);
         }},
        {"AuSrvcAuaddrToNsaddr", "null result", AUSRVC_ERROR_INVALID_ARGUMENT,
         [] {
             Auaddr a = {};
             return Failed(AuSrvcAuaddrToNsaddr(&a, nullptr) == AUSRVC_FAILED);
         }},
        {"AuSrvcAuaddrToNsaddr", "a family it does not convert", AUSRVC_ERROR_NOT_SUPPORTED,
         [] { return ToCompact(AUSRVC_AF_PORT_USB, "USB001"); }},
        {"AuSrvcAuaddrToNsaddr", "a port name of 14 characters", AUSRVC_ERROR_TOO_LONG,
         [] { return ToCompact(AUSRVC_AF_PORT, "LPT1234567890X"); }},
        {"AuSrvcNsaddrToAuaddr", "null source", AUSRVC_ERROR_INVALID_ARGUMENT,
         [] {
             Auaddr a;
             return Failed(AuSrvcNsaddrToAuaddr(nullptr, &a) == AUSRVC_FAILED);
         }},
        {"AuSrvcNsaddrToAuaddr", "a 1394 port", AUSRVC_ERROR_NOT_SUPPORTED,
         [] { return ToFull(AUSRVC_AF_PORT_1394, "ZRGA1394"); }},
        {"AuSrvcNsaddrToAuaddr", "a name without its terminator", AUSRVC_ERROR_TOO_LONG,
         [] { return ToFull(AUSRVC_AF_PORT, std::string(14, 'L')); }},
    });
}

namespace {

// A thread that is no context, holding a timer until it is told to end.
struct TimerThread {
    std::atomic<uint32_t> id{0};
    std::atomic<bool> end{false};
    std::thread thread{[this] {
        uint32_t started = 0;
        if (AuSrvcTimerStart(&started, 60000, Expired, 0) != AUSRVC_OK) started = 0xFFFFFFFF;
        id = started;
        while (!end) testing_support::PumpUntil([this] { return end.load(); }, 100);
    }};
    ~TimerThread() {
        end = true;
        thread.join();
    }
};

}  // namespace

// A success sets no library error, also where it survives a refusal inside: a stop from
// another thread asks the timer's thread to kill the system timer, and a thread that is no
// context refuses that post.
TEST(LastErrorTest, StopFromAnotherThreadLeavesTheLastErrorAsItWas) {
    TimerThread owner;
    ASSERT_TRUE(testing_support::PumpUntil([&] { return owner.id.load() != 0; }));
    ASSERT_NE(owner.id.load(), 0xFFFFFFFFu);
    SetLastError(testing_support::kUntouched);
    EXPECT_EQ(AuSrvcTimerStop(owner.id), AUSRVC_OK);
    EXPECT_EQ(GetLastError(), testing_support::kUntouched);
}
