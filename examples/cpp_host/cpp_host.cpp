// The sample host again, written with the C++ layer (ausrvc.hpp): the same steps as
// examples/host, with owners that release what they hold on every path, contexts as values
// (ausrvc::Context) and lambdas handed to contexts, timers and worker handlers in place of C
// callbacks.
//
// The main thread starts the library and runs the message loop; two worker contexts serve
// two devices, work travels main -> worker A -> worker B -> main, messages go to the
// workers' handlers, timers fire on their own threads, settings come from the default
// profile and a scrambled copy of a device profile, addresses are built and converted, and
// the plug-ins of one kind are found, loaded, called and freed. Everything that another
// thread reports back to main comes as a hand-over to main, which wakes main's loop.
//
// Every step checks what the library did; the exit status is 1 when any check failed. Run
// it from the demo directory (ausrvc.dll, auvdc.dat, device.ini, ausrvc-profile.exe and the
// sample plug-ins *.dev).
#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <future>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "ausrvc.hpp"

namespace {

// --- Event log: one line per event naming its thread, and a tally of checks per step ------

class Log {
public:
    // Made at start-up: a lock the library could not make would guard nothing.
    bool Ready() const { return static_cast<bool>(lock_); }

    void NameThread(ausrvc::ContextId thread, const char* name) {
        std::lock_guard<ausrvc::CriticalSection> hold(lock_);
        threads_.push_back({thread, name});
    }

    void Event(const char* format, ...) {
        char text[512];
        va_list args;
        va_start(args, format);
        std::vsnprintf(text, sizeof text, format, args);
        va_end(args);
        std::lock_guard<ausrvc::CriticalSection> hold(lock_);
        std::printf("[%-8s] %-10s %s\n", ThreadName(), steps_.empty() ? "" : steps_.back().name,
                    text);
        std::fflush(stdout);
    }

    void BeginStep(const char* name) {
        std::lock_guard<ausrvc::CriticalSection> hold(lock_);
        steps_.push_back({name, 0, 0, Now(), std::string()});
    }

    // Records one check of the current step. A failure is printed, and on a line of its own
    // why it failed, unless that is the reason the step gave last.
    bool Check(bool ok, const char* what, const std::string& why = std::string()) {
        bool newReason = false;
        {
            std::lock_guard<ausrvc::CriticalSection> hold(lock_);
            if (!steps_.empty()) {
                Step& step = steps_.back();
                ++step.checks;
                if (!ok) ++step.failures;
                newReason = !ok && !why.empty() && why != step.lastReason;
                if (newReason) step.lastReason = why;
            }
        }
        if (!ok) Event("FAILED: %s", what);
        if (newReason) Event("  why: %s", why.c_str());
        return ok;
    }

    // Prints the summary; true when every step passed.
    bool Summary() {
        const LONGLONG end = Now();
        int passed = 0;
        int checks = 0;
        std::printf("\n");
        for (size_t i = 0; i < steps_.size(); ++i) {
            const Step& s = steps_[i];
            checks += s.checks;
            if (s.failures == 0) ++passed;
            const LONGLONG stepEnd = i + 1 < steps_.size() ? steps_[i + 1].start : end;
            std::printf("  %-10s %s (%d checks, %d failed, %.0f ms)\n", s.name,
                        s.failures ? "FAILED" : "ok", s.checks, s.failures,
                        Milliseconds(s.start, stepEnd));
        }
        std::printf("summary: %d of %zu steps passed, %d checks, %.0f ms\n", passed, steps_.size(),
                    checks, steps_.empty() ? 0.0 : Milliseconds(steps_.front().start, end));
        std::fflush(stdout);
        return !steps_.empty() && passed == static_cast<int>(steps_.size());
    }

private:
    struct Named {
        ausrvc::ContextId thread;
        const char* name;
    };
    struct Step {
        const char* name;
        int checks;
        int failures;
        LONGLONG start;
        std::string lastReason;
    };

    static LONGLONG Now() {
        LARGE_INTEGER now;
        QueryPerformanceCounter(&now);
        return now.QuadPart;
    }
    static double Milliseconds(LONGLONG from, LONGLONG to) {
        LARGE_INTEGER frequency;
        QueryPerformanceFrequency(&frequency);
        return static_cast<double>(to - from) * 1000.0 / static_cast<double>(frequency.QuadPart);
    }

    const char* ThreadName() const {
        const ausrvc::ContextId self = ausrvc::ThisContext().id();
        for (const Named& n : threads_) {
            if (n.thread == self) return n.name;
        }
        return "other";
    }

    ausrvc::CriticalSection lock_ = ausrvc::CriticalSection::Create();
    std::vector<Named> threads_;
    std::vector<Step> steps_;
};

Log events;

// --- The host's state -----------------------------------------------------------------------

// Instance numbers are the host's own names for the devices its workers serve: work for a
// device goes to the number, whichever worker serves it.
constexpr uint32_t kPrinterInstance = 101;  // served by worker A
constexpr uint32_t kScannerInstance = 102;  // served by worker B
constexpr UINT kMsgHello = WM_APP + 1;      // sent to worker A's handler
constexpr UINT kMsgNote = WM_APP + 2;       // posted to worker B's handler
constexpr DWORD kDeadlineMs = 5000;         // how long any awaited event may take

// The main thread's context, kept at start-up: work for main goes to it by name.
ausrvc::Context mainContext;
std::atomic<ausrvc::ContextId> workerA{0};
std::atomic<ausrvc::ContextId> workerB{0};

// What other threads report back to main. Only main touches them:
// each is set by work handed to main (so its loop wakes), never from another thread.
int hops = 0;
bool noteSeen = false;
bool mainTimerFired = false;
bool workerTimerFired = false;
bool stoppedTimerFired = false;

bool OnThread(const std::atomic<ausrvc::ContextId>& context) {
    return ausrvc::Context(context.load()).IsCurrent();
}

// The main thread's message loop, run until done() holds or the deadline passes. Whatever
// sets the condition does so from a callable handed to main, whose message wakes the loop;
// false when nothing came in time.
template <typename Done>
bool RunLoopUntil(Done done) {
    const DWORD start = GetTickCount();
    for (;;) {
        MSG msg;
        while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&msg);
            DispatchMessageA(&msg);
        }
        if (done()) return true;
        const DWORD spent = GetTickCount() - start;
        if (spent >= kDeadlineMs ||
            MsgWaitForMultipleObjectsEx(0, nullptr, kDeadlineMs - spent, QS_ALLINPUT,
                                        MWMO_INPUTAVAILABLE) == WAIT_TIMEOUT) {
            return false;
        }
    }
}

// Owners of everything the host holds. Declared in this order, they go in reverse: the
// workers before the library's start-up.
struct Host {
    ausrvc::Startup library;
    ausrvc::WorkerContext a;
    ausrvc::WorkerContext b;
};

// --- Worker handlers --------------------------------------------------------------------

// Worker A's handler answers a sent message with a value of its own (what Send returns);
// worker B's counts the notes posted to it. Any callable is a handler.
struct HelloHandler {
    LRESULT operator()(UINT message, WPARAM wParam, LPARAM) const {
        if (message != kMsgHello) return 0;  // 0: default processing
        events.Event("handler A got message 0x%X with %llu (sent)", message,
                     static_cast<unsigned long long>(wParam));
        events.Check(OnThread(workerA), "a worker's handler runs on that worker");
        return static_cast<LRESULT>(wParam * 6);
    }
};

LRESULT NoteHandler(UINT message, WPARAM wParam, LPARAM) {
    if (message != kMsgNote) return 0;
    events.Event("handler B got message 0x%X with %llu (posted)", message,
                 static_cast<unsigned long long>(wParam));
    events.Check(OnThread(workerB), "a worker's handler runs on that worker");
    events.Check(wParam == 42, "the posted value arrives");
    // Tells main by handing work back to it: that wakes main's loop at once.
    events.Check(mainContext.Post([] { noteSeen = true; }), "worker B reaches main");
    return 1;
}

// --- Steps ------------------------------------------------------------------------------

void StartUp(Host& host) {
    events.BeginStep("startup");
    events.Check(events.Ready(), "the event log's lock is made");
    events.Check(static_cast<bool>(host.library), "AuSrvcStartup succeeds",
                 "the main context's hidden window could not be created");
    mainContext = ausrvc::ThisContext();
    events.Event("main context is thread %u", mainContext.id());
}

void StartWorkers(Host& host) {
    events.BeginStep("workers");
    host.a = ausrvc::WorkerContext::Create(HelloHandler());
    host.b = ausrvc::WorkerContext::Create(&NoteHandler);
    struct Worker {
        const char* name;
        uint32_t instance;
        const char* device;
        ausrvc::WorkerContext* owner;
        std::atomic<ausrvc::ContextId>* context;
    } workers[] = {{"worker A", kPrinterInstance, "printer", &host.a, &workerA},
                   {"worker B", kScannerInstance, "scanner", &host.b, &workerB}};
    for (Worker& w : workers) {
        if (!events.Check(static_cast<bool>(*w.owner), "AuSrvcThreadCreate succeeds",
                          "its thread or window could not be made within 5 s")) {
            continue;
        }
        *w.context = w.owner->id();
        events.NameThread(w.owner->id(), w.name);
        events.Check(w.owner->context().Bind(w.instance), "an unbound instance binds");
        events.Event("%s started: context %u (its thread), serving instance %u (the %s)", w.name,
                     w.owner->id(), w.instance, w.device);
    }
    events.Check(host.a && host.b && host.a.id() != host.b.id() && host.a.context() != mainContext,
                 "each worker is a thread of its own");
    events.Check(!host.b.context().Bind(kPrinterInstance),
                 "an instance stays bound to its first context");
}

// main -> worker A (by instance) -> worker B (by instance) -> main; each hop a lambda.
void HandWorkAround() {
    events.BeginStep("hand-over");
    events.Event("handing hop 1 to instance %u (bound to worker A)", kPrinterInstance);
    const bool queued = ausrvc::InstanceContext(kPrinterInstance).Post([] {
        events.Event("hop 1: on worker A, handing to instance %u (bound to worker B)",
                     kScannerInstance);
        events.Check(OnThread(workerA), "work for the printer runs on worker A");
        const bool next = ausrvc::InstanceContext(kScannerInstance).Post([] {
            events.Event("hop 2: on worker B, handing to main");
            events.Check(OnThread(workerB), "work for the scanner runs on worker B");
            const bool back = ausrvc::MainContext().Post([] {
                events.Event("hop 3: back on the main context");
                events.Check(mainContext.IsCurrent(), "work handed to main runs on main");
                hops = 3;
            });
            events.Check(back, "the hand-over to the main context queues");
        });
        events.Check(next, "the hand-over by instance queues");
    });
    events.Check(queued, "the hand-over by instance queues");
    events.Check(RunLoopUntil([] { return hops == 3; }), "the work comes back to main in time",
                 "no hand-over arrived within 5 s");
}

void SendAndPost(Host& host) {
    events.BeginStep("messages");
    // A send returns once the handler has run on the worker, with its answer.
    const std::optional<LRESULT> answer = host.a.context().Send(kMsgHello, 7, 0);
    events.Check(answer.has_value(), "AuSrvcSendMessageEx succeeds");
    events.Check(answer == 42, "the send returns the handler's answer");
    events.Event("send to worker A returned %lld", static_cast<long long>(answer.value_or(0)));
    events.Check(host.b.context().Notify(kMsgNote, 42, 0), "AuSrvcPostMessage succeeds");
    events.Event("post to worker B returned");
    events.Check(RunLoopUntil([] { return noteSeen; }), "the posted message reaches worker B",
                 "worker B reported nothing within 5 s");
    events.Check(!host.a.context().Send(WM_AVSRVC_WORK, 0, 0),
                 "the library's own message numbers are refused");
}

// Three timers: one on main, one started on worker A, and one stopped before it fires. The
// stopped one is due well before the main one, so the main one firing shows it stayed quiet.
// Worker A's timer is started there and handed back to main as the result of the work.
void RunTimers(Host& host) {
    using namespace std::chrono_literals;
    events.BeginStep("timers");
    std::future<ausrvc::Timer> started = ausrvc::Invoke(host.a, [] {
        return ausrvc::Timer::Start(30ms, [] {
            events.Event("worker A's timer expired");
            events.Check(OnThread(workerA), "the worker's timer fires on the worker");
            events.Check(mainContext.Post([] { workerTimerFired = true; }),
                         "worker A reaches main");
        });
    });
    ausrvc::Timer onWorker;
    try {
        onWorker = started.get();
    } catch (const std::future_error&) {
        // worker A never ran the work: checked below
    }
    events.Check(static_cast<bool>(onWorker), "a worker starts a timer");
    events.Event("a 30 ms timer started on worker A");
    ausrvc::Timer stopped = ausrvc::Timer::Start(20ms, [] { stoppedTimerFired = true; });
    ausrvc::Timer onMain = ausrvc::Timer::Start(150ms, [] {
        events.Event("main's timer expired");
        events.Check(mainContext.IsCurrent(), "the main timer fires on main");
        mainTimerFired = true;
    });
    events.Check(stopped && onMain && stopped.IsPending(), "timers start");
    events.Event("timers of 20 ms and 150 ms started on main");
    stopped.Stop();
    events.Event("the 20 ms timer stopped");
    events.Check(!stopped && !stopped.IsPending(), "a stopped timer is no longer pending");
    events.Check(RunLoopUntil([] { return mainTimerFired && workerTimerFired; }),
                 "both timers fire", "main's or worker A's timer did not report within 5 s");
    events.Check(!stoppedTimerFired, "the stopped timer never fires");
    events.Check(!onMain.IsPending(), "an expired timer is no longer pending");
}

bool FileExists(const std::string& path) {
    return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

// The full path of `name` beside ausrvc.dll, where the default profile lives.
std::string BesideDll(const char* name) {
    const std::optional<ausrvc::ProfileFile> path = ausrvc::ProfilePath(name);
    return path ? std::string(path->path()) : std::string(name);
}

// The platform's text for an error code.
std::string ErrorText(DWORD code) {
    char text[256] = "";
    const DWORD length = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                                        nullptr, code, 0, text, sizeof text, nullptr);
    std::string result(text, length);
    while (!result.empty() && (result.back() == '\n' || result.back() == '\r')) result.pop_back();
    return result.empty() ? "error " + std::to_string(code) : result;
}

// Why a value read from `file` is not the one expected.
std::string WhyRead(const std::string& file, const char* fileName, const std::string& read) {
    if (!FileExists(file))
        return std::string(fileName) + " was not found beside ausrvc.dll, at " + file;
    return "read \"" + read + "\" from " + file;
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

void ReadProfiles() {
    events.BeginStep("profiles");
    // The default profile: auvdc.dat beside ausrvc.dll.
    const std::string defaults = BesideDll("auvdc.dat");
    const std::string host = ausrvc::ReadProfileString("Host", "Name");
    events.Event("default profile: Host.Name = \"%s\"", host.c_str());
    events.Check(host == "Sample framework host", "the default profile's text is read",
                 WhyRead(defaults, "auvdc.dat", host));
    const int32_t workers = AuSrvcGetProfileInt("Host", "Workers", 0);
    events.Check(workers == 2, "the default profile's number is read",
                 WhyRead(defaults, "auvdc.dat", std::to_string(workers)));
    const int32_t speed = AuSrvcGetProfileIntEx("Port", 1, "Speed", 0);
    events.Check(speed == 480, "a numbered section is read",
                 WhyRead(defaults, "auvdc.dat", std::to_string(speed)));
    const std::string port = ausrvc::ReadProfileStringEx("Port", 2, "Name");
    events.Event("default profile: Port02.Name = \"%s\" (section Port and number 2)", port.c_str());
    events.Check(port == "LPT1", "a numbered section's text is read",
                 WhyRead(defaults, "auvdc.dat", port));
    events.Check(AuSrvcGetProfileInt("Host", "Missing", -1) == -1,
                 "a missing key gives the default");

    // A device profile beside the DLL, and its scrambled form made by the profile tool.
    const std::optional<ausrvc::ProfileFile> plain = ausrvc::ProfilePath("device.ini");
    const std::optional<ausrvc::ProfileFile> scrambled = ausrvc::ProfilePath("device.scr");
    if (!events.Check(plain && scrambled, "profile paths beside the DLL fit",
                      "the directory of ausrvc.dll is too long for MAX_PATH")) {
        return;
    }
    const std::string plainPath = plain->path();
    const std::string problem =
        RunProfileTool("scramble \"" + plainPath + "\" \"" + scrambled->path() + "\"");
    events.Check(problem.empty(), "ausrvc-profile scrambles the device profile",
                 FileExists(plainPath)
                     ? problem
                     : "device.ini was not found beside ausrvc.dll, at " + plainPath);
    if (problem.empty()) events.Event("ausrvc-profile wrote %s", scrambled->path());
    for (const ausrvc::ProfileFile* file : {&*plain, &*scrambled}) {
        const char* fileName = file == &*plain ? "device.ini" : "device.scr";
        const std::string model = ausrvc::ReadPrivateProfileString(*file, "Device", "Model");
        const std::string tray = ausrvc::ReadPrivateProfileStringCf(*file, "Device", "Tray", 2);
        const int32_t trays = ausrvc::ReadPrivateProfileInt(*file, "Device", "Trays", 0);
        events.Event("%s: Model = \"%s\", Tray02 = \"%s\" (key Tray and number 2)", fileName,
                     model.c_str(), tray.c_str());
        events.Check(model == "Sample printer 3000", "the model is read",
                     WhyRead(file->path(), fileName, model));
        events.Check(trays == 2, "a number is read",
                     WhyRead(file->path(), fileName, std::to_string(trays)));
        events.Check(tray == "A4", "a numbered key is read", WhyRead(file->path(), fileName, tray));
    }
    // The platform's own reader does not see through the scrambling.
    char raw[64];
    GetPrivateProfileStringA("Device", "Model", "", raw, sizeof raw, scrambled->path());
    events.Check(raw[0] == '\0', "the scrambled file hides its names from plain readers");
}

void BuildAddresses() {
    events.BeginStep("addresses");
    // The SNMP agent of a device reached over IPv4 (192.168.1.20), as a datagram service.
    const Auaddr printer = ausrvc::InetAddress(192, 168, 1, 20);
    const std::optional<Auaddr> snmp =
        ausrvc::ServiceAddress(AUSRVC_TRANSPORT_DATAGRAM, AUSRVC_SERVICE_SNMP, printer);
    if (events.Check(snmp.has_value(), "the IPv4 SNMP address is built")) {
        events.Event("IPv4 SNMP agent: protocol %u (UDP), port %u (SNMP)", snmp->protocol,
                     AuSrvcChgWordN2H(snmp->addr1.inet.port));
        events.Check(snmp->protocol == AUSRVC_PROTO_UDP &&
                         AuSrvcChgWordN2H(snmp->addr1.inet.port) == 161 &&
                         std::memcmp(snmp->addr1.inet.address, printer.addr1.inet.address, 4) == 0,
                     "UDP port 161 at the template's address");
    }
    events.Check(!ausrvc::ServiceAddress(AUSRVC_TRANSPORT_STREAM, AUSRVC_SERVICE_SNMP, printer),
                 "SNMP has no stream form");

    // The same service over IPX (network 1, node 00-80-77-12-34-56).
    const uint8_t network[4] = {0, 0, 0, 1};
    const uint8_t node[6] = {0x00, 0x80, 0x77, 0x12, 0x34, 0x56};
    const std::optional<Auaddr> ipx =
        ausrvc::ServiceAddress(AUSRVC_TRANSPORT_DATAGRAM, AUSRVC_SERVICE_SNMP,
                               ausrvc::IpxAddress(network, node));
    if (events.Check(ipx.has_value(), "the IPX SNMP address is built")) {
        events.Event("IPX SNMP agent: protocol %u (IPX), socket 0x%04X (SNMP over IPX)",
                     ipx->protocol, AuSrvcChgWordN2H(ipx->addr1.ipx.socketNumber));
        events.Check(ipx->protocol == AUSRVC_PROTO_IPX &&
                         AuSrvcChgWordN2H(ipx->addr1.ipx.socketNumber) == 0x900F &&
                         std::memcmp(ipx->addr1.ipx.node, node, sizeof node) == 0,
                     "IPX socket 0x900F at the template's node");
    }

    // A USB port (protocol class 1, service port 3) to the compact form and back.
    const std::optional<Auaddr> usb = ausrvc::PortAddress("USB001", AUSRVC_PROTO_PORT_CLASS1, 3);
    const std::optional<Nsaddr> compact = usb ? ausrvc::ToCompact(*usb) : std::nullopt;
    if (!events.Check(compact.has_value(), "the port converts to compact form")) return;
    events.Event("USB001 compact: port number %u, class %u, name \"%s\"",
                 compact->addr1.port.portNumber, compact->addr1.port.protocolClass,
                 compact->addr2.port.portName);
    events.Check(compact->addr1.port.portNumber == 1 && compact->addr1.port.protocolClass == 1 &&
                     compact->addr1.port.servicePort == 3 &&
                     std::strcmp(compact->addr2.port.portName, "USB001") == 0,
                 "the compact form carries number, class, service port and name");
    const std::optional<Auaddr> back = ausrvc::ToFull(*compact);
    if (!events.Check(back.has_value(), "the compact form converts back")) return;
    events.Check(back->protocol == usb->protocol && back->addr1.port.family == AUSRVC_AF_PORT &&
                     back->addr1.port.servicePort == 3 && ausrvc::PortName(*back) == "USB001",
                 "the round trip keeps protocol, service port and name");
    events.Event("back to full form: family 0x%04X (AUSRVC_AF_PORT, a local port), name \"%s\"",
                 AuSrvcGetAddrID(&*back), ausrvc::PortName(*back).c_str());
}

void RunPlugIns() {
    events.BeginStep("plug-ins");
    using CountProc = LONG (*)(void);
    using NameProc = uint32_t (*)(char*, uint32_t);
    enum { kOpen, kName, kRefresh, kPending, kClose, kEntries };
    const char* const names[kEntries] = {"PlugInOpen", "PlugInName", "PlugInRefresh",
                                         "PlugInPending", "PlugInClose"};
    struct Loaded {
        std::string file;
        ausrvc::PlugIn slot;  // frees the slot when it goes
        FARPROC entries[kEntries];
    };
    std::vector<Loaded> loaded;

    // Find and load every plug-in of kind "dev" beside ausrvc.dll; each gets a slot, the
    // library's number for the loaded module (1 to 255).
    std::string found;
    for (ausrvc::PlugInSearch search(AUSRVC_PLUGIN_KIND_DEV); search.Next();) {
        PlugInRecord& record = search.record();
        if (record.findData.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) continue;
        found += std::string(found.empty() ? "" : ", ") + record.findData.cFileName;
        Loaded plugIn{record.findData.cFileName, ausrvc::PlugIn(), {}};
        plugIn.slot = ausrvc::PlugIn::Load(record, names, plugIn.entries);
        const std::string why = record.slot == 0 && plugIn.entries[kOpen]
                                    ? std::string("all 255 slots are taken")
                                    : std::string(record.path) + ": " + ErrorText(GetLastError());
        if (events.Check(static_cast<bool>(plugIn.slot), "the plug-in loads into a slot", why)) {
            events.Event("loaded %s into slot %lld", record.path,
                         static_cast<long long>(plugIn.slot.slot()));
            loaded.push_back(std::move(plugIn));
        }
    }
    events.Check(loaded.size() == 2, "both sample plug-ins are found and loaded",
                 found.empty()
                     ? "no plug-in file of kind dev beside ausrvc.dll"
                     : "found " + found +
                           " beside ausrvc.dll, where the demo lays out alpha.dev and beta.dev");
    events.Check(loaded.size() < 2 || loaded[0].slot.slot() != loaded[1].slot.slot(),
                 "each has a slot of its own");

    // Call them: each file is a module of its own and reads its own profile section.
    for (Loaded& p : loaded) {
        const auto open = ausrvc::EntryPoint<CountProc>(p.entries[kOpen]);
        const auto name = ausrvc::EntryPoint<NameProc>(p.entries[kName]);
        const auto refresh = ausrvc::EntryPoint<CountProc>(p.entries[kRefresh]);
        const auto pending = ausrvc::EntryPoint<CountProc>(p.entries[kPending]);
        const auto close = ausrvc::EntryPoint<CountProc>(p.entries[kClose]);
        if (!events.Check(open && name && refresh && pending && close, "every entry point is found",
                          p.file + " lacks an entry point")) {
            continue;
        }
        char display[64] = "";
        events.Check(open() == 1, "each plug-in file is a module of its own");
        name(display, sizeof display);
        events.Event("%s (slot %lld) says \"%s\"", p.file.c_str(),
                     static_cast<long long>(p.slot.slot()), display);
        const std::string defaults = BesideDll("auvdc.dat");
        events.Check(std::strstr(display, "sample device") != nullptr,
                     "the plug-in reads its name from the default profile",
                     FileExists(defaults)
                         ? "auvdc.dat names no sample device for " + p.file
                         : "auvdc.dat was not found beside ausrvc.dll, at " + defaults);

        // The plug-in's own timer and the work it hands to main run code of its module:
        // all must have run or been stopped before the owner frees the module.
        events.Check(refresh() == 1, "the plug-in hands work to the main context");
        events.Event("%s: %ld callbacks outstanding (its refresh timer and its handed-over work)",
                     p.file.c_str(), static_cast<long>(pending()));
        events.Check(close() == 0, "the plug-in closes");
        events.Event("%s closed (its timer stopped): %ld callback outstanding", p.file.c_str(),
                     static_cast<long>(pending()));
        events.Check(RunLoopUntil([pending] { return pending() == 0; }),
                     "the plug-in's handed-over work runs before the plug-in is freed");
    }

    // The owners free the slots.
    for (Loaded& p : loaded) {
        const int64_t slot = p.slot.slot();
        p.slot.reset();
        events.Check(AuSrvcFreePlugIn(slot) == AUSRVC_FAILED, "a freed slot is empty");
        events.Event("freed slot %lld", static_cast<long long>(slot));
    }
}

void StopWorkers(Host& host) {
    events.BeginStep("teardown");
    bool lateWorkRan = false;
    for (ausrvc::WorkerContext* worker : {&host.a, &host.b}) {
        const ausrvc::Context context = worker->context();
        worker->reset();
        events.Event("worker context %u destroyed", context.id());
        events.Check(!context.Post([&lateWorkRan] { lateWorkRan = true; }),
                     "a destroyed worker takes no more work");
    }
    events.Check(!ausrvc::InstanceContext(kPrinterInstance).Post([&lateWorkRan] {
        lateWorkRan = true;
    }),
                 "the printer's instance takes no more work once its worker is gone");
    events.Check(!lateWorkRan, "no refused work ran");
}

void ShutDown(Host& host) {
    events.BeginStep("shutdown");
    host.library.reset();
    events.Event("library shut down");
    events.Check(!ausrvc::MainContext().Post([] {}),
                 "after the last shut-down there is no main context");
}

}  // namespace

int main() {
    events.NameThread(ausrvc::ThisContext().id(), "main");
    Host host;
    StartUp(host);
    StartWorkers(host);
    HandWorkAround();
    SendAndPost(host);
    RunTimers(host);
    ReadProfiles();
    BuildAddresses();
    RunPlugIns();
    StopWorkers(host);
    ShutDown(host);
    return events.Summary() ? 0 : 1;
}
