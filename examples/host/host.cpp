// A sample host of ausrvc.dll, written the way a framework host uses the library: the main
// thread starts the library and runs the message loop, two worker contexts serve their
// instances, work and messages travel between them, timers fire on their own threads,
// settings come from the default profile and from a scrambled one, addresses are built and
// converted, and the plug-ins of one kind are found, loaded, called and freed.
//
// Every step checks what the library did and says why a check failed where the cause is
// known; the process exits with 1 when any check failed. Run it from a directory holding
// ausrvc.dll, auvdc.dat, device.ini, ausrvc-profile.exe and the sample plug-ins (*.dev).
//
// Whatever another thread finds out comes back to the main thread as work handed to it
// (AuSrvcYieldToMain): the message that carries the work wakes the main loop, which a flag
// set on another thread would not.
#include <atomic>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "ausrvc.h"
#include "event_log.h"

using demo::BeginStep;
using demo::Check;
using demo::Event;
using demo::Why;

namespace {

// Instance numbers: the host's own names for the devices it serves. Each is bound to the
// worker context that serves it, and work for a device is handed over by its number.
constexpr uint32_t kInstanceA = 101;
constexpr uint32_t kInstanceB = 102;
constexpr UINT kMsgHello = WM_APP + 1;  // sent to worker A
constexpr UINT kMsgNote = WM_APP + 2;   // posted to worker B
constexpr DWORD kDeadlineMs = 5000;     // how long any awaited event may take

uint32_t mainContext;
uint32_t workerA;
uint32_t workerB;

bool OnThread(uint32_t context) { return GetCurrentThreadId() == context; }

// The main thread's message loop, run until done() holds, which only work or messages
// dispatched here make true. Work handed to the main context and its timers run from
// here. False when the deadline passes first: whatever should have woken the loop did
// not come.
bool RunLoopUntil(const std::function<bool()>& done, DWORD deadlineMs = kDeadlineMs) {
    const DWORD start = GetTickCount();
    for (;;) {
        MSG msg;
        while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&msg);
            DispatchMessageA(&msg);
        }
        if (done()) return true;
        const DWORD spent = GetTickCount() - start;
        if (spent >= deadlineMs ||
            MsgWaitForMultipleObjectsEx(0, nullptr, deadlineMs - spent, QS_ALLINPUT,
                                        MWMO_INPUTAVAILABLE) == WAIT_TIMEOUT) {
            return false;
        }
    }
}

bool RunLoopUntil(const std::atomic<bool>& flag, DWORD deadlineMs = kDeadlineMs) {
    return RunLoopUntil([&flag] { return flag.load(); }, deadlineMs);
}

// The text of a platform error code.
std::string ErrorText(DWORD error) {
    char text[256] = "";
    DWORD length = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                                  nullptr, error, 0, text, sizeof text, nullptr);
    while (length > 0 &&
           (text[length - 1] == '\n' || text[length - 1] == '\r' || text[length - 1] == '.')) {
        text[--length] = '\0';
    }
    return "error " + std::to_string(error) + (length ? ": " + std::string(text) : "");
}

// The full path of `name` beside ausrvc.dll, and whether a file is there.
std::string BesideDll(const char* name) {
    char path[MAX_PATH];
    if (AuSrvcPrivateIntializeProfile(name, path) != 1) return name;
    return path;
}

bool FileExists(const std::string& path) {
    const DWORD attributes = GetFileAttributesA(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

// --- Worker handlers: each worker context has its own ------------------------------------

std::atomic<bool> helloSeen{false};
std::atomic<bool> noteSeen{false};
std::atomic<WPARAM> helloValue{0};

LRESULT CALLBACK WorkerAHandler(HWND, UINT message, WPARAM wParam, LPARAM) {
    if (message != kMsgHello) return 0;  // 0: default processing
    Event("handler A got message 0x%X (WM_APP + 1) with %llu (sent)", message,
          static_cast<unsigned long long>(wParam));
    Check(OnThread(workerA), "a worker's handler runs on that worker");
    helloValue = wParam;
    helloSeen = true;
    return 1;
}

// Runs on main: worker B tells the main loop that the note arrived.
void NoteReachedMain(uint64_t value, uint64_t) {
    Event("worker B reports note %llu to main", static_cast<unsigned long long>(value));
    noteSeen = true;
}

LRESULT CALLBACK WorkerBHandler(HWND, UINT message, WPARAM wParam, LPARAM) {
    if (message != kMsgNote) return 0;
    Event("handler B got message 0x%X (WM_APP + 2) with %llu (posted)", message,
          static_cast<unsigned long long>(wParam));
    Check(OnThread(workerB), "a worker's handler runs on that worker");
    Check(wParam == 42, "the posted value arrives");
    Check(AuSrvcYieldToMain(NoteReachedMain, wParam, 0) == AUSRVC_OK,
          "the worker hands its report to main");
    return 1;
}

// --- Steps --------------------------------------------------------------------------------

void StartUp() {
    BeginStep("startup");
    Check(AuSrvcStartup() == AUSRVC_OK, "AuSrvcStartup succeeds");
    uint64_t self = 0;
    AuSrvcGetContext(&self);
    mainContext = static_cast<uint32_t>(self);
    Event("main context is thread %u (a context is named by its thread's identifier)", mainContext);
}

void StartWorkers() {
    BeginStep("workers");
    struct Worker {
        const char* name;
        ContextMessageHandler handler;
        uint32_t instance;
        uint32_t* context;
    } workers[] = {{"worker A", WorkerAHandler, kInstanceA, &workerA},
                   {"worker B", WorkerBHandler, kInstanceB, &workerB}};
    for (Worker& w : workers) {
        uint64_t context = 0;
        HWND window = nullptr;
        if (!Check(AuSrvcThreadCreate(&context, &window, w.handler) == AUSRVC_OK,
                   "AuSrvcThreadCreate succeeds")) {
            Why("%s", ErrorText(GetLastError()).c_str());
            continue;
        }
        *w.context = static_cast<uint32_t>(context);
        demo::NameThread(*w.context, w.name);
        Check(AuSrvcBindInstanceToContext(w.instance, context) == AUSRVC_OK,
              "an unbound instance binds");
        Event("%s started: context %u (its thread), window %p, serving instance %u", w.name,
              *w.context, static_cast<void*>(window), w.instance);
    }
    Check(workerA != 0 && workerB != 0 && workerA != workerB && workerA != mainContext,
          "each worker is a thread of its own");
    Check(AuSrvcBindInstanceToContext(kInstanceA, workerB) == AUSRVC_FAILED,
          "an instance stays bound to its first context");
}

// main -> worker A -> worker B -> main, each hop by the next context's instance or by name.
std::atomic<bool> chainDone{false};
std::atomic<int> chainHops{0};

void ChainBackOnMain(uint64_t hop, uint64_t) {
    Event("hop %llu: back on the main context", static_cast<unsigned long long>(hop));
    Check(OnThread(mainContext), "work handed to main runs on main");
    chainHops = static_cast<int>(hop);
    chainDone = true;
}

void ChainOnWorkerB(uint64_t hop, uint64_t) {
    Event("hop %llu: on worker B, handing to main", static_cast<unsigned long long>(hop));
    Check(OnThread(workerB), "work for instance B runs on worker B");
    Check(AuSrvcYieldToMain(ChainBackOnMain, hop + 1, 0) == AUSRVC_OK, "AuSrvcYieldToMain queues");
}

void ChainOnWorkerA(uint64_t hop, uint64_t) {
    Event("hop %llu: on worker A, handing to instance %u (bound to worker B)",
          static_cast<unsigned long long>(hop), kInstanceB);
    Check(OnThread(workerA), "work for instance A runs on worker A");
    Check(AuSrvcChangeContextByInstance(kInstanceB, ChainOnWorkerB, static_cast<uint32_t>(hop + 1),
                                        0) == AUSRVC_OK,
          "AuSrvcChangeContextByInstance queues");
}

void HandWorkAround() {
    BeginStep("hand-over");
    Event("handing hop 1 to instance %u (bound to worker A)", kInstanceA);
    Check(AuSrvcChangeContextByInstance(kInstanceA, ChainOnWorkerA, 1, 0) == AUSRVC_OK,
          "AuSrvcChangeContextByInstance queues");
    Check(RunLoopUntil(chainDone), "the work comes back to main in time");
    Check(chainHops == 3, "the work made three hops");
    Check(AuSrvcChangeContext(workerA, nullptr, 0, 0) == AUSRVC_FAILED,
          "a null callback is refused");
}

void SendAndPost() {
    BeginStep("messages");
    // A send returns once the handler has run on the worker.
    Check(AuSrvcSendMessage(workerA, kMsgHello, 7, 0) == AUSRVC_OK, "AuSrvcSendMessage succeeds");
    Check(helloSeen && helloValue == 7, "the send returns after the handler ran");
    Event("send to worker A returned");
    Check(AuSrvcPostMessage(workerB, kMsgNote, 42, 0) == AUSRVC_OK, "AuSrvcPostMessage succeeds");
    Event("post to worker B returned");
    Check(RunLoopUntil(noteSeen), "the posted message reaches worker B, which tells main");
    Check(AuSrvcSendMessage(workerA, WM_AVSRVC_WORK, 0, 0) == AUSRVC_FAILED,
          "the library's own message numbers are refused");
}

// Three timers: one on main, one started on worker A, and one stopped before it fires. The
// stopped one is due well before the main one, so the main one firing shows it stayed quiet.
std::atomic<bool> mainTimerFired{false};
std::atomic<bool> workerTimerFired{false};
std::atomic<bool> stoppedTimerFired{false};
std::atomic<bool> workerTimerStarted{false};

// Runs on main: worker A tells the main loop that its timer fired.
void WorkerTimerReachedMain(uint64_t id, uint64_t) {
    Event("worker A reports timer %llu to main", static_cast<unsigned long long>(id));
    workerTimerFired = true;
}

void OnTimer(uint32_t id, uint32_t which) {
    Event("timer %u (%s) expired", id,
          which == 1   ? "main"
          : which == 2 ? "worker A"
                       : "stopped one");
    switch (which) {
        case 1:
            Check(OnThread(mainContext), "the main timer fires on main");
            mainTimerFired = true;
            break;
        case 2:
            Check(OnThread(workerA), "the worker's timer fires on the worker");
            Check(AuSrvcYieldToMain(WorkerTimerReachedMain, id, 0) == AUSRVC_OK,
                  "the worker hands its report to main");
            break;
        default: stoppedTimerFired = true;
    }
}

void StartTimerOnWorker(uint64_t, uint64_t) {
    uint32_t id = 0;
    Check(AuSrvcTimerStart(&id, 30, OnTimer, 2) == AUSRVC_OK, "a worker starts a timer");
    Event("timer %u started on worker A, 30 ms (identifiers are the library's own)", id);
    workerTimerStarted = true;
}

void RunTimers() {
    BeginStep("timers");
    Check(AuSrvcChangeContext(workerA, StartTimerOnWorker, 0, 0) == AUSRVC_OK,
          "work reaches worker A");
    uint32_t stopped = 0;
    uint32_t onMain = 0;
    Check(AuSrvcTimerStart(&stopped, 20, OnTimer, 3) == AUSRVC_OK, "a timer starts");
    Check(AuSrvcTimerStart(&onMain, 150, OnTimer, 1) == AUSRVC_OK, "a timer starts");
    Event("timers %u (20 ms) and %u (150 ms) started on main", stopped, onMain);
    Check(stopped != onMain, "pending timers have distinct identifiers");
    Check(AuSrvcTimerStop(stopped) == AUSRVC_OK, "a pending timer stops");
    Event("timer %u stopped", stopped);
    Check(AuSrvcTimerStop(stopped) == AUSRVC_FAILED, "a stopped timer cannot stop again");
    Check(RunLoopUntil(mainTimerFired), "the main timer fires");
    Check(RunLoopUntil(workerTimerFired), "the worker's timer fires");
    Check(workerTimerStarted, "the worker's timer was started");
    Check(!stoppedTimerFired, "the stopped timer never fires");
    Check(AuSrvcTimerStop(onMain) == AUSRVC_FAILED, "an expired timer is no longer pending");
}

std::string ProfileString(const char* section, const char* key, const char* file = nullptr) {
    char buffer[128];
    const uint32_t length =
        file ? AuSrvcGetPrivateProfileString(section, key, "", buffer, sizeof buffer, file)
             : AuSrvcGetProfileString(section, key, "", buffer, sizeof buffer);
    return std::string(buffer, length);
}

// Runs the profile tool beside ausrvc.dll and waits for it. Returns "" when it exits with 0,
// else what went wrong.
std::string RunProfileTool(const std::string& arguments) {
    const std::string exe = BesideDll("ausrvc-profile.exe");
    if (!FileExists(exe)) return "ausrvc-profile.exe was not found beside ausrvc.dll, at " + exe;
    std::string commandLine = "\"" + exe + "\" " + arguments;
    STARTUPINFOA startup = {};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process = {};
    if (!CreateProcessA(exe.c_str(), &commandLine[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                        &startup, &process)) {
        return exe + " did not start: " + ErrorText(GetLastError());
    }
    std::string problem;
    DWORD code = 1;
    if (WaitForSingleObject(process.hProcess, 30000) != WAIT_OBJECT_0) {
        problem = "ausrvc-profile.exe did not end within 30 s";
    } else if (GetExitCodeProcess(process.hProcess, &code) && code != 0) {
        problem = "ausrvc-profile.exe exited with " + std::to_string(code);
    }
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    return problem;
}

// Says why a value read from `file` is not the one expected.
void WhyRead(const std::string& file, const char* fileName, const std::string& read) {
    if (!FileExists(file)) {
        Why("%s was not found beside ausrvc.dll, at %s", fileName, file.c_str());
    } else {
        Why("read \"%s\" from %s", read.c_str(), file.c_str());
    }
}

void ReadProfiles() {
    BeginStep("profiles");
    // The default profile: auvdc.dat beside ausrvc.dll.
    const std::string defaults = BesideDll("auvdc.dat");
    const std::string host = ProfileString("Host", "Name");
    Event("default profile: Host.Name = \"%s\"", host.c_str());
    if (!Check(host == "Sample framework host", "the default profile's text is read")) {
        WhyRead(defaults, "auvdc.dat", host);
    }
    const int workers = AuSrvcGetProfileInt("Host", "Workers", 0);
    if (!Check(workers == 2, "the default profile's number is read")) {
        WhyRead(defaults, "auvdc.dat", std::to_string(workers));
    }
    const int speed = AuSrvcGetProfileIntEx("Port", 1, "Speed", 0);
    if (!Check(speed == 480, "a numbered section is read")) {
        WhyRead(defaults, "auvdc.dat", std::to_string(speed));
    }
    char port[16];
    AuSrvcGetProfileStringEx("Port", 2, "Name", "", port, sizeof port);
    Event("default profile: Port02.Name = \"%s\" (section Port and number 2)", port);
    if (!Check(std::strcmp(port, "LPT1") == 0, "a numbered section's text is read")) {
        WhyRead(defaults, "auvdc.dat", port);
    }
    Check(AuSrvcGetProfileInt("Host", "Missing", -1) == -1, "a missing key gives the default");

    // A device profile beside the DLL, and its scrambled form made by the profile tool.
    char probe[MAX_PATH];
    Check(AuSrvcPrivateIntializeProfile("device.ini", probe) == 1,
          "profile paths beside the DLL fit");
    const std::string plain = BesideDll("device.ini");
    const std::string scrambled = BesideDll("device.scr");
    const std::string problem = RunProfileTool("scramble \"" + plain + "\" \"" + scrambled + "\"");
    if (!Check(problem.empty(), "ausrvc-profile scrambles the device profile")) {
        Why("%s", FileExists(plain)
                      ? problem.c_str()
                      : ("device.ini was not found beside ausrvc.dll, at " + plain).c_str());
    } else {
        Event("ausrvc-profile wrote %s", scrambled.c_str());
    }
    for (const std::string* file : {&plain, &scrambled}) {
        const char* fileName = file == &plain ? "device.ini" : "device.scr";
        const std::string model = ProfileString("Device", "Model", file->c_str());
        char tray[16];
        AuSrvcGetPrivateProfileStringCf("Device", "Tray", 2, "", tray, sizeof tray, file->c_str());
        Event("%s: Model = \"%s\", Tray02 = \"%s\" (key Tray and number 2)", fileName,
              model.c_str(), tray);
        if (!Check(model == "Sample printer 3000", "the model is read")) {
            WhyRead(*file, fileName, model);
        }
        const int trays = AuSrvcGetPrivateProfileInt("Device", "Trays", 0, file->c_str());
        if (!Check(trays == 2, "a number is read")) {
            WhyRead(*file, fileName, std::to_string(trays));
        }
        if (!Check(std::strcmp(tray, "A4") == 0, "a numbered key is read")) {
            WhyRead(*file, fileName, tray);
        }
    }
    // The platform's own reader does not see through the scrambling.
    char raw[64];
    GetPrivateProfileStringA("Device", "Model", "", raw, sizeof raw, scrambled.c_str());
    Check(raw[0] == '\0', "the scrambled file hides its names from plain readers");
}

void BuildAddresses() {
    BeginStep("addresses");
    // The SNMP agent of a device reached over IPv4 (192.168.1.20), as a datagram service.
    Auaddr inet = {};
    inet.addr1.inet.family = AUSRVC_AF_INET;
    const uint8_t ip[4] = {192, 168, 1, 20};
    std::memcpy(inet.addr1.inet.address, ip, sizeof ip);
    Auaddr snmp;
    Check(AuSrvcMakeAddrByService(AUSRVC_TRANSPORT_DATAGRAM, AUSRVC_SERVICE_SNMP, &inet, &snmp) ==
              AUSRVC_OK,
          "the IPv4 SNMP address is built");
    Event("IPv4 SNMP agent: protocol %u (UDP), port %u (SNMP)", snmp.protocol,
          AuSrvcChgWordN2H(snmp.addr1.inet.port));
    Check(snmp.protocol == AUSRVC_PROTO_UDP && AuSrvcChgWordN2H(snmp.addr1.inet.port) == 161 &&
              std::memcmp(snmp.addr1.inet.address, ip, sizeof ip) == 0,
          "UDP port 161 at the template's address");
    Check(AuSrvcMakeAddrByService(AUSRVC_TRANSPORT_STREAM, AUSRVC_SERVICE_SNMP, &inet, &snmp) ==
              AUSRVC_FAILED,
          "SNMP has no stream form");

    // The same service over IPX.
    Auaddr ipx = {};
    ipx.addr1.ipx.family = AUSRVC_AF_IPX;
    ipx.addr1.ipx.network[3] = 1;
    const uint8_t node[6] = {0x00, 0x80, 0x77, 0x12, 0x34, 0x56};
    std::memcpy(ipx.addr1.ipx.node, node, sizeof node);
    Check(AuSrvcMakeAddrByService(AUSRVC_TRANSPORT_DATAGRAM, AUSRVC_SERVICE_SNMP, &ipx, &snmp) ==
              AUSRVC_OK,
          "the IPX SNMP address is built");
    Event("IPX SNMP agent: protocol %u (IPX), socket 0x%04X (SNMP over IPX)", snmp.protocol,
          AuSrvcChgWordN2H(snmp.addr1.ipx.socketNumber));
    Check(snmp.protocol == AUSRVC_PROTO_IPX &&
              AuSrvcChgWordN2H(snmp.addr1.ipx.socketNumber) == 0x900F &&
              std::memcmp(snmp.addr1.ipx.node, node, sizeof node) == 0,
          "IPX socket 0x900F at the template's node");

    // A USB port to the compact form and back.
    Auaddr usb = {};
    usb.protocol = AUSRVC_PROTO_PORT_CLASS1;
    usb.addr1.port.family = AUSRVC_AF_PORT;
    usb.addr1.port.servicePort = 3;
    std::strcpy(usb.addr1.port.portName, "USB001");
    Nsaddr compact;
    Check(AuSrvcAuaddrToNsaddr(&usb, &compact) == AUSRVC_OK, "the port converts to compact form");
    Event(
        "USB001 compact: port number %u (the digits of the name), protocol class %u "
        "(of protocol %u), name \"%s\"",
        compact.addr1.port.portNumber, compact.addr1.port.protocolClass, usb.protocol,
        compact.addr2.port.portName);
    Check(compact.addr1.port.portNumber == 1 && compact.addr1.port.protocolClass == 1 &&
              compact.addr1.port.servicePort == 3 &&
              std::strcmp(compact.addr2.port.portName, "USB001") == 0,
          "the compact form carries number, class, service port and name");
    Auaddr back;
    Check(AuSrvcNsaddrToAuaddr(&compact, &back) == AUSRVC_OK, "the compact form converts back");
    Check(back.protocol == usb.protocol && back.addr1.port.family == AUSRVC_AF_PORT &&
              back.addr1.port.servicePort == 3 &&
              std::strcmp(back.addr1.port.portName, "USB001") == 0,
          "the round trip keeps protocol, service port and name");
    Event("back to full form: family 0x%04X (AUSRVC_AF_PORT, a local port), name \"%s\"",
          AuSrvcGetAddrID(&back), back.addr1.port.portName);
}

// An entry point found by AuSrvcLoadPlugIn, as the type it has (through the generic
// function type, which the compilers accept as the go-between).
template <typename Proc>
Proc EntryPoint(FARPROC address) {
    return reinterpret_cast<Proc>(reinterpret_cast<void (*)(void)>(address));
}

void RunPlugIns() {
    BeginStep("plug-ins");
    typedef LONG (*CountProc)(void);
    typedef uint32_t (*NameProc)(char*, uint32_t);
    enum { kOpen, kName, kRefresh, kPending, kClose, kEntries };
    const char* const names[kEntries] = {"PlugInOpen", "PlugInName", "PlugInRefresh",
                                         "PlugInPending", "PlugInClose"};
    struct Loaded {
        std::string file;
        int64_t slot;
        FARPROC entries[kEntries];
    };
    std::vector<Loaded> loaded;

    // Find and load every plug-in of kind "dev" beside ausrvc.dll; each gets a slot, the
    // library's number for the loaded module (1 to 255).
    PlugInRecord record = {};
    record.kind = AUSRVC_PLUGIN_KIND_DEV;
    bool started = false;
    std::string pattern;
    std::string found;
    while (AuSrvcFindPlugIn(&record) == AUSRVC_OK) {
        started = true;
        if (record.findData.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) continue;
        found += std::string(found.empty() ? "" : ", ") + record.findData.cFileName;
        Loaded plugIn = {record.findData.cFileName, 0, {}};
        if (AuSrvcLoadPlugIn(&record, kEntries, names, plugIn.entries) != AUSRVC_OK) {
            Check(false, "the plug-in loads into a slot");
            Why("%s: %s", record.path, ErrorText(GetLastError()).c_str());
        } else if (Check(record.slot != 0, "the plug-in loads into a slot")) {
            plugIn.slot = record.slot;
            Event("loaded %s into slot %lld", record.path, static_cast<long long>(record.slot));
            loaded.push_back(plugIn);
        } else {
            Why("all 255 slots are taken");
        }
    }
    if (!started) pattern = record.path;  // a start that found nothing leaves the pattern
    if (started) Check(AuSrvcFindPlugInClose(&record) == 0, "the search closes");
    if (!Check(loaded.size() == 2, "both sample plug-ins are found and loaded")) {
        if (!started) {
            Why("no plug-in file of kind dev beside ausrvc.dll (searched %s)", pattern.c_str());
        } else {
            Why("found %s beside ausrvc.dll, where the demo lays out alpha.dev and beta.dev",
                found.c_str());
        }
    }
    Check(loaded.size() < 2 || loaded[0].slot != loaded[1].slot, "each has a slot of its own");

    // Call them: each file is a module of its own and reads its own profile section.
    for (Loaded& p : loaded) {
        CountProc open = EntryPoint<CountProc>(p.entries[kOpen]);
        NameProc name = EntryPoint<NameProc>(p.entries[kName]);
        CountProc refresh = EntryPoint<CountProc>(p.entries[kRefresh]);
        CountProc pending = EntryPoint<CountProc>(p.entries[kPending]);
        CountProc close = EntryPoint<CountProc>(p.entries[kClose]);
        if (!Check(open && name && refresh && pending && close, "every entry point is found")) {
            Why("%s lacks an entry point", p.file.c_str());
            continue;
        }
        char display[64] = "";
        Check(open() == 1, "each plug-in file is a module of its own");
        name(display, sizeof display);
        Event("%s (slot %lld) says \"%s\"", p.file.c_str(), static_cast<long long>(p.slot),
              display);
        if (!Check(std::strstr(display, "sample device") != nullptr,
                   "the plug-in reads its name from the default profile")) {
            const std::string defaults = BesideDll("auvdc.dat");
            if (!FileExists(defaults)) {
                Why("auvdc.dat was not found beside ausrvc.dll, at %s", defaults.c_str());
            } else {
                Why("auvdc.dat names no sample device for %s", p.file.c_str());
            }
        }

        // The plug-in's own timer and the work it hands to main run code of its module:
        // all must have run or been stopped before the module is freed.
        Check(refresh() == 1, "the plug-in hands work to the main context");
        Event("%s: %ld callbacks outstanding (its refresh timer and its handed-over work)",
              p.file.c_str(), static_cast<long>(pending()));
        Check(close() == 0, "the plug-in closes");
        Event("%s closed (its timer stopped): %ld callback outstanding", p.file.c_str(),
              static_cast<long>(pending()));
        Check(RunLoopUntil([pending] { return pending() == 0; }),
              "the plug-in's handed-over work runs before the plug-in is freed");
    }

    for (Loaded& p : loaded) {
        Check(AuSrvcFreePlugIn(p.slot) == AUSRVC_OK, "the slot is freed");
        Check(AuSrvcFreePlugIn(p.slot) == AUSRVC_FAILED, "a freed slot is empty");
        Event("freed slot %lld", static_cast<long long>(p.slot));
    }
}

std::atomic<bool> lateWorkRan{false};
void LateWork(uint64_t, uint64_t) { lateWorkRan = true; }

void StopWorkers() {
    BeginStep("teardown");
    for (uint32_t* worker : {&workerA, &workerB}) {
        AuSrvcThreadDestroy(*worker);
        Event("worker context %u destroyed", *worker);
        Check(AuSrvcChangeContext(*worker, LateWork, 0, 0) == AUSRVC_FAILED,
              "a destroyed worker takes no more work");
    }
    Check(AuSrvcChangeContextByInstance(kInstanceA, LateWork, 0, 0) == AUSRVC_FAILED,
          "an instance of a destroyed worker takes no more work");
    Check(!lateWorkRan, "no refused work ran");
}

void ShutDown() {
    BeginStep("shutdown");
    AuSrvcShutdown();
    Event("library shut down");
    Check(AuSrvcYieldToMain(LateWork, 0, 0) == AUSRVC_FAILED,
          "after the last shut-down there is no main context");
}

}  // namespace

int main() {
    demo::NameThread(GetCurrentThreadId(), "main");
    StartUp();
    StartWorkers();
    HandWorkAround();
    SendAndPost();
    RunTimers();
    ReadProfiles();
    BuildAddresses();
    RunPlugIns();
    StopWorkers();
    ShutDown();
    return demo::Summary() ? 0 : 1;
}
