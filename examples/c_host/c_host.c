/*
 * A sample host of ausrvc.dll in C11. The main thread starts the library and runs the
 * message loop; a worker context takes work handed over to it; timers fire on the main
 * thread; the template profile is read; the plug-ins beside the DLL are found, loaded,
 * called and freed; then everything is taken down again.
 *
 * Each heap block handed over travels with a release function. For every hand-over and
 * timer the library accepts, it calls either the callback or the release, once; for one
 * it refuses, neither (the block is still the caller's). The host counts its blocks and
 * checks at the end that each was freed exactly once.
 *
 * Whatever the worker finds out comes back to the main thread as work handed to it
 * (AuSrvcYieldToMainEx): that message wakes the main loop, where a flag set on another
 * thread would leave it waiting.
 *
 * Run it from a directory that holds ausrvc.dll, the template profile auvdc.dat and the
 * sample plug-in (*.dev). The exit status is 1 when any check failed.
 */
#include <ausrvc.h>

#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

enum {
    kInstance = 101,      /* the host's number for the device the worker serves */
    kMsgAsk = WM_APP + 1, /* sent to the worker, which answers with the sum */
    kDeadlineMs = 5000,   /* how long any awaited event may take */
    kMaxSteps = 16
};

/* --- Log: one line per event, and a tally of checks per step --------------------------- */

typedef struct Step {
    const char* name;
    int checks;
    int failures;
    DWORD start;
} Step;

/* Only the main thread logs: the worker reports back through work handed to main. */
static Step steps[kMaxSteps];
static int stepCount;

static void BeginStep(const char* name) {
    if (stepCount < kMaxSteps) steps[stepCount++] = (Step){name, 0, 0, GetTickCount()};
}

static void Print(const char* lead, const char* format, va_list args) {
    char text[512];
    vsnprintf(text, sizeof text, format, args);
    printf("[%-8s] %-10s %s%s\n", "main", stepCount ? steps[stepCount - 1].name : "", lead, text);
    fflush(stdout);
}

static void Event(const char* format, ...) {
    va_list args;
    va_start(args, format);
    Print("", format, args);
    va_end(args);
}

/* Says why the check before it failed. */
static void Why(const char* format, ...) {
    va_list args;
    va_start(args, format);
    Print("  why: ", format, args);
    va_end(args);
}

static int Check(int ok, const char* what) {
    if (stepCount) {
        ++steps[stepCount - 1].checks;
        if (!ok) ++steps[stepCount - 1].failures;
    }
    if (!ok) Event("FAILED: %s", what);
    return ok;
}

/* Prints each step's verdict; nonzero when every step passed. */
static int Summary(void) {
    const DWORD end = GetTickCount();
    int passed = 0;
    int checks = 0;
    printf("\n");
    for (int i = 0; i < stepCount; ++i) {
        const Step* s = &steps[i];
        const DWORD stepEnd = i + 1 < stepCount ? steps[i + 1].start : end;
        checks += s->checks;
        if (s->failures == 0) ++passed;
        printf("  %-10s %s (%d checks, %d failed, %lu ms)\n", s->name,
               s->failures ? "FAILED" : "ok", s->checks, s->failures,
               (unsigned long)(stepEnd - s->start));
    }
    printf("summary: %d of %d steps passed, %d checks, %lu ms\n", passed, stepCount, checks,
           stepCount ? (unsigned long)(end - steps[0].start) : 0UL);
    fflush(stdout);
    return stepCount > 0 && passed == stepCount;
}

/* --- The main loop -------------------------------------------------------------------- */

/* Runs the main thread's message loop until *flag is set (only work, messages or timers
 * dispatched here set it). 0 when the deadline passes first. */
static int RunLoopUntil(volatile LONG* flag) {
    const DWORD start = GetTickCount();
    for (;;) {
        MSG msg;
        while (PeekMessageA(&msg, NULL, 0, 0, PM_REMOVE)) {
            TranslateMessage(&msg);
            DispatchMessageA(&msg);
        }
        if (*flag) return 1;
        const DWORD spent = GetTickCount() - start;
        if (spent >= kDeadlineMs ||
            MsgWaitForMultipleObjectsEx(0, NULL, kDeadlineMs - spent, QS_ALLINPUT,
                                        MWMO_INPUTAVAILABLE) == WAIT_TIMEOUT) {
            return 0;
        }
    }
}

/* --- Blocks handed over --------------------------------------------------------------- */

typedef struct Job {
    uint32_t number;
    DWORD ranOn; /* the thread that ran it */
} Job;

static volatile LONG blocksLive;     /* allocated and not yet freed */
static volatile LONG blocksReleased; /* freed by the release function */

static Job* NewJob(uint32_t number) {
    Job* job = calloc(1, sizeof *job);
    if (job) {
        job->number = number;
        InterlockedIncrement(&blocksLive);
    }
    return job;
}

static void FreeJob(Job* job) {
    free(job);
    InterlockedDecrement(&blocksLive);
}

static uint64_t AsValue(Job* job) { return (uint64_t)(uintptr_t)job; }
static Job* AsJob(uint64_t value) { return (Job*)(uintptr_t)value; }

/* The release function of every hand-over and timer below: the library dropped the work
 * unrun and gives the block back. It runs on the thread that dropped it. */
static void ReleaseJob(uint64_t first, uint64_t second) {
    (void)second;
    InterlockedIncrement(&blocksReleased);
    FreeJob(AsJob(first));
}

/* --- Steps ---------------------------------------------------------------------------- */

static DWORD mainThread;
static uint32_t worker;

static void StartUp(void) {
    BeginStep("startup");
    Check(AuSrvcStartup() == AUSRVC_OK, "AuSrvcStartup succeeds");
    mainThread = GetCurrentThreadId();
    uint64_t self = 0;
    AuSrvcGetContext(&self);
    Check(self == mainThread, "the main context is this thread");
    Event("main context is thread %lu (a context is named by its thread's identifier)",
          (unsigned long)mainThread);
}

/* The worker's handler: kMsgAsk is answered with wParam + lParam. */
static LRESULT CALLBACK WorkerHandler(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    (void)window;
    if (message != kMsgAsk) return 0; /* 0: default processing */
    return (LRESULT)wParam + lParam;
}

static void StartWorker(void) {
    BeginStep("worker");
    uint64_t context = 0;
    HWND window = NULL;
    if (!Check(AuSrvcThreadCreate(&context, &window, WorkerHandler) == AUSRVC_OK,
               "AuSrvcThreadCreate succeeds")) {
        return;
    }
    worker = (uint32_t)context;
    Check(AuSrvcBindInstanceToContext(kInstance, context) == AUSRVC_OK, "the instance binds");
    Event("worker started: context %lu, serving instance %d", (unsigned long)worker, kInstance);
    LRESULT answer = 0;
    Check(AuSrvcSendMessageEx(worker, kMsgAsk, 20, 22, &answer) == AUSRVC_OK,
          "a message is sent to the worker");
    Event("the worker's handler answered %ld to 20 + 22 (sent, and waited for)", (long)answer);
    Check(answer == 42, "AuSrvcSendMessageEx returns the handler's answer");
}

static volatile LONG jobBack;
static uint32_t jobBackNumber;
static DWORD jobRanOn;

/* On main: the block came back from the worker; this is its last owner. */
static void OnBackOnMain(uint64_t first, uint64_t second) {
    (void)second;
    Job* job = AsJob(first);
    jobBackNumber = job->number;
    jobRanOn = job->ranOn;
    FreeJob(job);
    InterlockedExchange(&jobBack, 1);
}

/* On the worker: does the job and hands the block on to main. */
static void OnWorker(uint64_t first, uint64_t second) {
    (void)second;
    Job* job = AsJob(first);
    job->ranOn = GetCurrentThreadId();
    job->number *= 2;
    /* Refused, the block is still ours; accepted, the library gives it to one of the two. */
    if (AuSrvcYieldToMainEx(OnBackOnMain, ReleaseJob, first, 0) != AUSRVC_OK) FreeJob(job);
}

static void HandOver(void) {
    BeginStep("hand-over");
    Job* job = NewJob(21);
    if (!Check(job != NULL, "a block is allocated")) return;
    Event("handing job 21 to instance %d, with its release function", kInstance);
    if (!Check(AuSrvcChangeContextByInstanceEx(kInstance, OnWorker, ReleaseJob, AsValue(job), 0) ==
                   AUSRVC_OK,
               "the hand-over is queued")) {
        FreeJob(job); /* refused: neither callback nor release will run */
        return;
    }
    Check(RunLoopUntil(&jobBack), "the job comes back to main in time");
    Event("job came back to main as %lu, done on thread %lu", (unsigned long)jobBackNumber,
          (unsigned long)jobRanOn);
    Check(jobBackNumber == 42, "the worker did the job");
    Check(jobRanOn == worker, "work for the instance runs on its worker");
}

static volatile LONG timerFired;
static uint32_t timerValue;

static void OnTimer(uint32_t id, uint32_t value) {
    (void)id;
    timerValue = value;
    Check(GetCurrentThreadId() == mainThread, "a timer fires on the thread that started it");
    InterlockedExchange(&timerFired, 1);
}

static void NeverRuns(uint64_t first, uint64_t second) {
    (void)second;
    FreeJob(AsJob(first));
}

static void RunTimers(void) {
    BeginStep("timers");
    uint32_t id = 0;
    Check(AuSrvcTimerStart(&id, 50, OnTimer, 7) == AUSRVC_OK, "a one-shot timer starts");
    Event("timer %lu started, 50 ms", (unsigned long)id);

    /* A timer that carries a block, stopped before it fires: the stop calls the release
     * function on this thread before it returns. */
    Job* job = NewJob(0);
    uint32_t stopped = 0;
    if (Check(job != NULL, "a block is allocated")) {
        const LONG before = blocksReleased;
        if (Check(AuSrvcTimerStartEx(&stopped, 60000, NeverRuns, ReleaseJob, AsValue(job), 0) ==
                      AUSRVC_OK,
                  "a timer with a release function starts")) {
            Check(AuSrvcTimerStop(stopped) == AUSRVC_OK, "a pending timer stops");
            Check(blocksReleased == before + 1, "the stop released the timer's block");
            Event("timer %lu stopped: its block was released before the stop returned",
                  (unsigned long)stopped);
        } else {
            FreeJob(job);
        }
    }
    Check(RunLoopUntil(&timerFired), "the timer fires");
    Check(timerValue == 7, "the timer's value arrives");
    Check(AuSrvcTimerStop(id) == AUSRVC_FAILED, "an expired timer is no longer pending");
}

/* Says why a value was not read from auvdc.dat. */
static void WhyDefaultProfile(void) {
    char path[MAX_PATH];
    if (AuSrvcPrivateIntializeProfile("auvdc.dat", path) != 1) {
        Why("the path of auvdc.dat beside ausrvc.dll does not fit %d bytes", MAX_PATH);
    } else if (GetFileAttributesA(path) == INVALID_FILE_ATTRIBUTES) {
        Why("auvdc.dat was not found beside ausrvc.dll, at %s", path);
    } else {
        Why("%s holds other values than the template profile", path);
    }
}

static void ReadProfile(void) {
    BeginStep("profiles");
    char name[64];
    AuSrvcGetProfileString("Host", "Name", "", name, sizeof name);
    const int32_t workers = AuSrvcGetProfileInt("Host", "Workers", 0);
    char port[16];
    AuSrvcGetProfileStringEx("Port", 1, "Name", "", port, sizeof port); /* section Port01 */
    Event("auvdc.dat: Host.Name \"%s\", Host.Workers %ld, Port01.Name \"%s\"", name, (long)workers,
          port);
    if (!Check(name[0] != '\0' && workers > 0 && strcmp(port, "USB001") == 0,
               "the default profile is read")) {
        WhyDefaultProfile();
    }
    Check(AuSrvcGetProfileInt("Host", "Missing", -1) == -1, "a missing key gives the default");
}

/* An entry point of a plug-in as the type it has, through the generic function type. */
typedef LONG (*CountProc)(void);
typedef uint32_t (*NameProc)(char* buffer, uint32_t size);

static CountProc AsCount(FARPROC entry) { return (CountProc)(void (*)(void))entry; }
static NameProc AsName(FARPROC entry) { return (NameProc)(void (*)(void))entry; }

static CountProc pendingOf; /* PlugInPending of the plug-in in use */
static volatile LONG plugInChecked;
static LONG pendingAtCheck;

/* Queued behind the plug-in's own work: how many of its callbacks are still to come. */
static void CheckPlugInIdle(uint64_t first, uint64_t second) {
    (void)first;
    (void)second;
    pendingAtCheck = pendingOf();
    InterlockedExchange(&plugInChecked, 1);
}

/* Opens, calls and closes one loaded plug-in, and sees its callbacks through. Nonzero
 * when none of them is still to come, so that the module may be freed. */
static int UsePlugIn(const char* file, FARPROC entries[5]) {
    enum { kOpen, kName, kRefresh, kPending, kClose };
    for (int i = 0; i < 5; ++i) {
        if (!Check(entries[i] != NULL, "the plug-in exports every entry point")) return 1;
    }
    Check(AsCount(entries[kOpen])() == 1, "the plug-in opens");
    char name[64] = "";
    AsName(entries[kName])(name, sizeof name);
    Event("%s calls itself \"%s\" (read from auvdc.dat)", file, name);
    if (!Check(name[0] != '\0', "the plug-in reads its name from the default profile")) {
        char path[MAX_PATH];
        AuSrvcPrivateIntializeProfile("auvdc.dat", path);
        if (GetFileAttributesA(path) == INVALID_FILE_ATTRIBUTES) {
            Why("auvdc.dat was not found beside ausrvc.dll");
        } else {
            Why("auvdc.dat names no sample device for %s", file);
        }
    }
    Check(AsCount(entries[kRefresh])() == 1, "the plug-in hands work to the main context");
    Check(AsCount(entries[kClose])() == 0, "the plug-in closes"); /* stops its timer */
    /* Its work item runs code of its module, so the module is freed only once that has
     * run. A context runs its work in order: a check queued now runs after it. */
    pendingOf = AsCount(entries[kPending]);
    InterlockedExchange(&plugInChecked, 0);
    if (!Check(AuSrvcYield(CheckPlugInIdle, 0, 0) == AUSRVC_OK,
               "a check is queued behind the plug-in's work") ||
        !Check(RunLoopUntil(&plugInChecked), "the main loop runs the queued work")) {
        return 0; /* left to the last shut-down, which drops what is queued first */
    }
    return Check(pendingAtCheck == 0, "the plug-in's callbacks are over before it is freed");
}

static void RunPlugIns(void) {
    BeginStep("plug-ins");
    const char* const names[5] = {"PlugInOpen", "PlugInName", "PlugInRefresh", "PlugInPending",
                                  "PlugInClose"};
    PlugInRecord record = {0};
    record.kind = AUSRVC_PLUGIN_KIND_DEV; /* "*.dev", beside ausrvc.dll */
    if (!Check(AuSrvcFindPlugIn(&record) == AUSRVC_OK, "a plug-in of kind dev is found")) {
        Why("no *.dev file beside ausrvc.dll (searched %s)", record.path);
        return;
    }
    int count = 0;
    do {
        FARPROC entries[5];
        if (!Check(AuSrvcLoadPlugIn(&record, 5, names, entries) == AUSRVC_OK && record.slot != 0,
                   "the plug-in loads into a slot")) {
            Why("%s did not load (error %lu)", record.path, (unsigned long)GetLastError());
            continue;
        }
        ++count;
        Event("%s loaded into slot %lld", record.findData.cFileName, (long long)record.slot);
        if (UsePlugIn(record.findData.cFileName, entries)) {
            Check(AuSrvcFreePlugIn(record.slot) == AUSRVC_OK, "the slot is freed");
        }
    } while (AuSrvcFindPlugIn(&record) == AUSRVC_OK); /* kind is 0 now: the search goes on */
    Check(AuSrvcFindPlugInClose(&record) == 0, "the search closes");
    Event("%d plug-in(s) found, loaded, called and freed", count);
}

static void TearDown(void) {
    BeginStep("teardown");
    AuSrvcThreadDestroy(worker); /* lets it run what was queued, then ends it */
    Job* job = NewJob(1);
    if (!Check(job != NULL, "a block is allocated")) return;
    const LONG before = blocksReleased;
    const int32_t result = AuSrvcChangeContextEx(worker, OnWorker, ReleaseJob, AsValue(job), 0);
    Check(result == AUSRVC_FAILED, "work for a destroyed worker is refused");
    Check(blocksReleased == before, "a refused hand-over calls no release");
    if (result != AUSRVC_OK) FreeJob(job); /* still ours */
    Event("worker %lu destroyed; a hand-over to it is refused and leaves its block to us",
          (unsigned long)worker);
}

static void NeverOnMain(uint64_t first, uint64_t second) {
    (void)second;
    FreeJob(AsJob(first));
}

static void ShutDown(void) {
    BeginStep("shutdown");
    /* Queued for main and never dispatched: the last shut-down releases it. */
    Job* job = NewJob(2);
    const LONG before = blocksReleased;
    if (job && AuSrvcYieldToMainEx(NeverOnMain, ReleaseJob, AsValue(job), 0) != AUSRVC_OK) {
        FreeJob(job);
        job = NULL;
    }
    Check(AuSrvcShutdown() == AUSRVC_OK, "the last shut-down succeeds on the main thread");
    Check(job == NULL || blocksReleased == before + 1,
          "the shut-down released the work still queued for main");
    Event("%ld block(s) freed by release functions, %ld still allocated", (long)blocksReleased,
          (long)blocksLive);
    Check(blocksLive == 0, "every block handed over was freed once");
}

int main(void) {
    StartUp();
    StartWorker();
    HandOver();
    RunTimers();
    ReadProfile();
    RunPlugIns();
    TearDown();
    ShutDown();
    return Summary() ? 0 : 1;
}
