// The C++ layer in ausrvc.hpp, used through the real DLL: every owner releases what it
// holds exactly once, callables handed over are released on every path, and the readers
// and address helpers return what the C functions give.
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "ausrvc.hpp"
#include "support/alloc_counter.h"
#include "support/files.h"
#include "support/pump.h"

using testing_support::LiveAllocations;
using testing_support::PumpUntil;
using testing_support::TempDir;

namespace {

LRESULT CALLBACK IgnoreAll(HWND, UINT, WPARAM, LPARAM) { return 0; }

std::atomic<int> handled{0};
LRESULT CALLBACK CountMessages(HWND, UINT message, WPARAM, LPARAM) {
    if (message != WM_APP + 5) return 0;
    ++handled;
    return 1;
}

// Counts how many copies of itself are alive, to see a boxed callable released.
struct Tracked {
    explicit Tracked(std::shared_ptr<int> count) : alive(std::move(count)) { ++*alive; }
    Tracked(const Tracked& other) : alive(other.alive) { ++*alive; }
    Tracked(Tracked&& other) noexcept : alive(other.alive) { ++*alive; }
    ~Tracked() { --*alive; }
    void operator()() const {}
    std::shared_ptr<int> alive;
};

bool Registered(uint32_t context) {
    return AuSrvcPostMessage(context, WM_APP + 6, 0, 0) == AUSRVC_OK;
}

}  // namespace

// --- Worker contexts -------------------------------------------------------------------

TEST(CppWorkerContextTest, OwnsOneWorkerAndDestroysItOnce) {
    uint32_t id = 0;
    {
        ausrvc::WorkerContext worker = ausrvc::WorkerContext::Create(CountMessages);
        ASSERT_TRUE(worker);
        id = worker.id();
        EXPECT_NE(worker.window(), nullptr);
        EXPECT_TRUE(Registered(id));

        ausrvc::WorkerContext moved = std::move(worker);
        EXPECT_FALSE(worker);  // NOLINT: moved-from state is part of the contract
        EXPECT_EQ(worker.id(), 0u);
        EXPECT_EQ(moved.id(), id);
        worker.reset();  // an empty owner destroys nothing
        EXPECT_TRUE(Registered(id));

        EXPECT_EQ(moved.SendToHandler(WM_APP + 5, 0, 0), AUSRVC_OK);
        EXPECT_EQ(handled.load(), 1);
        EXPECT_EQ(moved.PostToHandler(WM_APP + 5, 0, 0), AUSRVC_OK);
        EXPECT_TRUE(PumpUntil([] { return handled.load() == 2; }));
    }
    EXPECT_FALSE(Registered(id));
}

TEST(CppWorkerContextTest, NullHandlerGivesAnEmptyOwner) {
    ausrvc::WorkerContext worker = ausrvc::WorkerContext::Create(nullptr);
    EXPECT_FALSE(worker);
    EXPECT_EQ(worker.Post([] {}), AUSRVC_FAILED);
    EXPECT_EQ(worker.Bind(0x7100), AUSRVC_FAILED);
}

TEST(CppWorkerContextTest, MoveAssignmentDestroysTheWorkerItReplaces) {
    ausrvc::WorkerContext a = ausrvc::WorkerContext::Create(IgnoreAll);
    ausrvc::WorkerContext b = ausrvc::WorkerContext::Create(IgnoreAll);
    ASSERT_TRUE(a && b);
    const uint32_t replaced = a.id();
    const uint32_t kept = b.id();
    a = std::move(b);
    EXPECT_FALSE(Registered(replaced));
    EXPECT_TRUE(Registered(kept));
    EXPECT_EQ(a.id(), kept);
}

// --- Callables handed to contexts -----------------------------------------------------

TEST(CppHandOverTest, CallableRunsOnTheTargetAndIsReleased) {
    ausrvc::WorkerContext worker = ausrvc::WorkerContext::Create(IgnoreAll);
    ASSERT_TRUE(worker);
    auto alive = std::make_shared<int>(0);
    std::atomic<uint32_t> ranOn{0};
    const std::string text = "captured by value, longer than any short-string buffer";
    const long before = LiveAllocations();
    ASSERT_EQ(worker.Post([&ranOn, text, t = Tracked(alive)] {
        ranOn = text.size() > 40 ? GetCurrentThreadId() : 1;
    }),
              AUSRVC_OK);
    ASSERT_TRUE(PumpUntil([&] { return ranOn.load() != 0 && *alive == 0; }));
    EXPECT_EQ(ranOn.load(), worker.id());
    EXPECT_EQ(LiveAllocations(), before);
}

TEST(CppHandOverTest, RefusedHandOversReleaseTheCallable) {
    auto alive = std::make_shared<int>(0);
    const long before = LiveAllocations();
    bool ran = false;
    // No start-up: no main context; no such context; an instance never bound; a thread
    // that is no context.
    EXPECT_EQ(ausrvc::YieldToMain([&ran, t = Tracked(alive)] { ran = true; }), AUSRVC_FAILED);
    EXPECT_EQ(ausrvc::ChangeContext(0x7FFFFFF0u, [&ran, t = Tracked(alive)] { ran = true; }),
              AUSRVC_FAILED);
    EXPECT_EQ(ausrvc::ChangeContextByInstance(0x7E57, [&ran, t = Tracked(alive)] { ran = true; }),
              AUSRVC_FAILED);
    EXPECT_EQ(ausrvc::YieldToSelf([&ran, t = Tracked(alive)] { ran = true; }), AUSRVC_FAILED);
    EXPECT_EQ(*alive, 0);
    EXPECT_EQ(LiveAllocations(), before);
    testing_support::PumpPending();
    EXPECT_FALSE(ran);
}

TEST(CppHandOverTest, HandOverByInstanceAndToSelfAndToMain) {
    ausrvc::Startup library;
    ASSERT_TRUE(library);
    ausrvc::WorkerContext worker = ausrvc::WorkerContext::Create(IgnoreAll);
    ASSERT_TRUE(worker);
    ASSERT_EQ(worker.Bind(0x7101), AUSRVC_OK);
    EXPECT_EQ(worker.Bind(0x7101), AUSRVC_FAILED);

    // main -> worker (by instance) -> worker itself -> main.
    std::atomic<int> hops{0};
    std::atomic<bool> wrongThread{false};
    const uint32_t mainId = GetCurrentThreadId();
    const uint32_t workerId = worker.id();
    ASSERT_EQ(ausrvc::ChangeContextByInstance(0x7101, [&] {
        wrongThread = wrongThread || GetCurrentThreadId() != workerId;
        ++hops;
        ausrvc::YieldToSelf([&] {
            wrongThread = wrongThread || GetCurrentThreadId() != workerId;
            ++hops;
            ausrvc::YieldToMain([&] {
                wrongThread = wrongThread || GetCurrentThreadId() != mainId;
                ++hops;
            });
        });
    }),
              AUSRVC_OK);
    EXPECT_TRUE(PumpUntil([&] { return hops.load() == 3; }));
    EXPECT_FALSE(wrongThread.load());
}

// A hand-over that finds the worker's window just before the worker is destroyed lands
// behind its end; the library then drops the item unrun. The owner's reset releases such
// boxes: here one is registered as such a hand-over leaves it.
TEST(CppHandOverTest, WorkDroppedByADestroyedWorkerIsReleased) {
    auto alive = std::make_shared<int>(0);
    auto* dropped = new ausrvc::detail::CallableBox<Tracked>(Tracked(alive));
    auto* elsewhere = new ausrvc::detail::CallableBox<Tracked>(Tracked(alive));
    {
        ausrvc::WorkerContext worker = ausrvc::WorkerContext::Create(IgnoreAll);
        ASSERT_TRUE(worker);
        dropped->target = worker.id();
        elsewhere->target = worker.id() + 4;
        ausrvc::detail::Link(dropped);
        ausrvc::detail::Link(elsewhere);
        EXPECT_EQ(*alive, 2);
    }
    EXPECT_EQ(*alive, 1);  // only the box for the destroyed worker
    ausrvc::detail::Unlink(elsewhere);
    delete elsewhere;
    EXPECT_EQ(*alive, 0);
}

TEST(CppHandOverTest, WorkLeftForMainAtTheLastShutdownIsReleased) {
    auto alive = std::make_shared<int>(0);
    bool ran = false;
    {
        ausrvc::Startup library;
        ASSERT_TRUE(library);
        ASSERT_EQ(ausrvc::YieldToMain([&ran, t = Tracked(alive)] { ran = true; }), AUSRVC_OK);
        ASSERT_EQ(ausrvc::ChangeContext(GetCurrentThreadId(), [&ran, t = Tracked(alive)] { ran = true; }),
                  AUSRVC_OK);
        EXPECT_EQ(*alive, 2);
    }
    EXPECT_EQ(*alive, 0);
    testing_support::PumpPending();
    EXPECT_FALSE(ran);
}

TEST(CppHandOverTest, AnInnerShutdownKeepsMainWork) {
    auto alive = std::make_shared<int>(0);
    bool ran = false;
    ausrvc::Startup outer;
    ASSERT_TRUE(outer);
    {
        ausrvc::Startup inner;
        ASSERT_EQ(ausrvc::YieldToMain([&ran, t = Tracked(alive)] { ran = true; }), AUSRVC_OK);
    }
    EXPECT_EQ(*alive, 1);
    EXPECT_TRUE(PumpUntil([&] { return ran; }));
    EXPECT_EQ(*alive, 0);
}

// --- Timers -----------------------------------------------------------------------------

namespace {
std::atomic<int> timerFired{0};
std::atomic<uint32_t> lastValue{0};
void OnTimer(uint32_t, uint32_t value) {
    ++timerFired;
    lastValue = value;
}
}  // namespace

TEST(CppTimerTest, OwnerStopsAPendingTimer) {
    timerFired = 0;
    {
        ausrvc::Timer stopped = ausrvc::Timer::Start(10, OnTimer, 1);
        ASSERT_TRUE(stopped);
        ausrvc::Timer moved = std::move(stopped);
        EXPECT_FALSE(stopped);
        EXPECT_TRUE(moved);
    }
    ausrvc::Timer later = ausrvc::Timer::Start(60, OnTimer, 2);
    ASSERT_TRUE(later);
    ASSERT_TRUE(PumpUntil([] { return timerFired.load() > 0; }));
    EXPECT_EQ(timerFired.load(), 1);
    EXPECT_EQ(lastValue.load(), 2u);  // the stopped one never fired
    EXPECT_EQ(AuSrvcTimerStop(later.get()), AUSRVC_FAILED);  // expired: nothing to stop
    later.reset();
}

TEST(CppTimerTest, RefusedStartGivesAnEmptyOwner) {
    ausrvc::Timer timer = ausrvc::Timer::Start(10, nullptr, 0);
    EXPECT_FALSE(timer);
    EXPECT_EQ(timer.get(), 0u);
}

// --- Locks ------------------------------------------------------------------------------

TEST(CppCriticalSectionTest, GuardsAcrossThreadsAndIsRecursive) {
    ausrvc::CriticalSection lock;
    ASSERT_TRUE(lock);
    long counter = 0;
    auto work = [&] {
        for (int i = 0; i < 20000; ++i) {
            std::lock_guard<ausrvc::CriticalSection> outer(lock);
            std::lock_guard<ausrvc::CriticalSection> inner(lock);  // recursive
            ++counter;
        }
    };
    std::thread other(work);
    work();
    other.join();
    EXPECT_EQ(counter, 40000);

    ausrvc::CriticalSection moved = std::move(lock);
    EXPECT_FALSE(lock);
    ASSERT_TRUE(moved);
    std::unique_lock<ausrvc::CriticalSection> held(moved);
    EXPECT_TRUE(held.owns_lock());
}

// --- Memory blocks ----------------------------------------------------------------------

TEST(CppMemoryBlockTest, AllocatesResizesAndFreesOnce) {
    void* address = nullptr;
    {
        ausrvc::MemoryBlock block = ausrvc::MemoryBlock::Allocate(16);
        ASSERT_TRUE(block);
        for (int i = 0; i < 16; ++i) EXPECT_EQ(block.as<char>()[i], 0) << i;
        std::strcpy(block.as<char>(), "kept");
        EXPECT_FALSE(block.Resize(0));  // refused: the block stays
        EXPECT_STREQ(block.as<char>(), "kept");
        ASSERT_TRUE(block.Resize(1 << 16));
        EXPECT_STREQ(block.as<char>(), "kept");
        void* released = block.release();
        EXPECT_FALSE(block);
        block.reset(released);
        address = block.get();
    }
    EXPECT_EQ(AuSrvcMemFree(address), AUSRVC_FAILED);  // already freed by the owner
}

TEST(CppMemoryBlockTest, EmptyBlocks) {
    ausrvc::MemoryBlock none = ausrvc::MemoryBlock::Allocate(0);
    EXPECT_FALSE(none);
    EXPECT_FALSE(none.Resize(8));
}

// --- Plug-ins ---------------------------------------------------------------------------

TEST(CppPlugInTest, SearchLoadCallFree) {
    TempDir dir;
    ASSERT_FALSE(dir.Path().empty());
    ASSERT_TRUE(CopyFileA((testing_support::ExeDirectory() + "test_plugin_full.dll").c_str(),
                          dir.File("one.dev").c_str(), TRUE));
    int64_t slot = 0;
    int found = 0;
    {
        ausrvc::PlugInSearch search(AUSRVC_PLUGIN_KIND_DEV, dir.Path().c_str());
        while (search.Next()) {
            ++found;
            const char* const names[] = {"PlugInOpen", "NoSuchEntry"};
            FARPROC entries[2] = {};
            ausrvc::PlugIn plugIn = ausrvc::PlugIn::Load(search.record(), names, entries);
            ASSERT_TRUE(plugIn);
            slot = plugIn.get();
            EXPECT_NE(slot, 0);
            EXPECT_EQ(entries[1], nullptr);
            auto open = ausrvc::EntryPoint<LONG (*)(void)>(entries[0]);
            ASSERT_NE(open, nullptr);
            EXPECT_EQ(open(), 1);
        }
        EXPECT_FALSE(search.Next());  // stays at the end
    }
    EXPECT_EQ(found, 1);
    EXPECT_EQ(AuSrvcFreePlugIn(slot), AUSRVC_FAILED);  // freed by the owner
}

TEST(CppPlugInTest, FailedLoadAndFruitlessSearch) {
    TempDir dir;
    ausrvc::PlugInSearch search(AUSRVC_PLUGIN_KIND_NET, dir.Path().c_str());
    EXPECT_FALSE(search.Next());
    ausrvc::PlugInSearch badKind(12345);
    EXPECT_FALSE(badKind.Next());

    PlugInRecord record = {};
    std::strcpy(record.path, dir.File("missing.dev").c_str());
    ausrvc::PlugIn none = ausrvc::PlugIn::Load(record, 0, nullptr, nullptr);
    EXPECT_FALSE(none);
    EXPECT_EQ(record.slot, 0);
}

// --- Profiles ---------------------------------------------------------------------------

TEST(CppProfileTest, ReadersReturnWholeValues) {
    TempDir dir;
    const std::string file = dir.File("p.ini");
    const std::string longValue(5000, 'x');
    ASSERT_TRUE(WritePrivateProfileStringA("S", "Long", longValue.c_str(), file.c_str()));
    ASSERT_TRUE(WritePrivateProfileStringA("S", "Key07", "seven", file.c_str()));
    ASSERT_TRUE(WritePrivateProfileStringA("S", "Short", "abc", file.c_str()));

    struct Case {
        const char* key;
        std::string expected;
    } cases[] = {{"Long", longValue}, {"Short", "abc"}, {"Missing", "fallback"}};
    for (const Case& c : cases) {
        EXPECT_EQ(ausrvc::ReadPrivateProfileString("S", c.key, "fallback", file.c_str()), c.expected)
            << c.key;
    }
    EXPECT_EQ(ausrvc::ReadPrivateProfileStringCf("S", "Key", 7, "", file.c_str()), "seven");
    EXPECT_EQ(ausrvc::ReadPrivateProfileString("S", nullptr, "", file.c_str()),
              std::string("Long\0Key07\0Short\0", 17));
}

TEST(CppProfileTest, DefaultProfilePathAndReaders) {
    ausrvc::Startup library;
    ASSERT_TRUE(library);
    const std::optional<std::string> path = ausrvc::ProfilePath("auvdc.dat");
    ASSERT_TRUE(path);
    EXPECT_EQ(path->size() > 10 && path->compare(path->size() - 10, 10, "\\auvdc.dat"), 0);
    EXPECT_FALSE(ausrvc::ProfilePath(std::string(300, 'n').c_str()));
    EXPECT_EQ(ausrvc::ReadProfileString("NoSuchSection", "Key", "dflt"), "dflt");
    EXPECT_EQ(ausrvc::ReadProfileStringEx("NoSuch", 3, "Key", "d3"), "d3");
}

// --- Addresses --------------------------------------------------------------------------

TEST(CppAddressTest, ServiceAddresses) {
    const uint8_t network[4] = {0, 0, 0, 9};
    const uint8_t node[6] = {1, 2, 3, 4, 5, 6};
    struct Case {
        const char* name;
        Auaddr templateAddr;
        uint16_t transport;
        bool ok;
        uint16_t protocol;
        uint16_t portOrSocket;  // host order
    } cases[] = {
        {"IPv4 SNMP", ausrvc::InetAddress(10, 0, 0, 1), AUSRVC_TRANSPORT_DATAGRAM, true,
         AUSRVC_PROTO_UDP, 161},
        {"IPv4 SNMP stream", ausrvc::InetAddress(10, 0, 0, 1), AUSRVC_TRANSPORT_STREAM, false, 0, 0},
        {"IPX SNMP", ausrvc::IpxAddress(network, node), AUSRVC_TRANSPORT_DATAGRAM, true,
         AUSRVC_PROTO_IPX, 0x900F},
    };
    for (const Case& c : cases) {
        const std::optional<Auaddr> a =
            ausrvc::ServiceAddress(c.transport, AUSRVC_SERVICE_SNMP, c.templateAddr);
        ASSERT_EQ(a.has_value(), c.ok) << c.name;
        if (!a) continue;
        EXPECT_EQ(a->protocol, c.protocol) << c.name;
        const uint16_t field = a->addr1.family == AUSRVC_AF_INET ? a->addr1.inet.port
                                                                 : a->addr1.ipx.socketNumber;
        EXPECT_EQ(AuSrvcChgWordN2H(field), c.portOrSocket) << c.name;
    }
    const Auaddr inet = ausrvc::InetAddress(192, 168, 0, 7, 515);
    EXPECT_EQ(inet.addr1.inet.port, AuSrvcChgWordH2N(515));
    EXPECT_EQ(inet.addr1.inet.address[3], 7);
}

TEST(CppAddressTest, PortAddressesAndConversions) {
    const std::optional<Auaddr> usb = ausrvc::PortAddress("USB002", AUSRVC_PROTO_PORT_CLASS2, 4);
    ASSERT_TRUE(usb);
    EXPECT_EQ(ausrvc::PortName(*usb), "USB002");
    const std::optional<Nsaddr> compact = ausrvc::ToCompact(*usb);
    ASSERT_TRUE(compact);
    EXPECT_EQ(compact->addr1.port.portNumber, 2);
    EXPECT_EQ(compact->addr1.port.protocolClass, 2);
    const std::optional<Auaddr> back = ausrvc::ToFull(*compact);
    ASSERT_TRUE(back);
    EXPECT_EQ(ausrvc::PortName(*back), "USB002");
    EXPECT_EQ(back->addr1.port.servicePort, 4);

    // Names that would not survive the compact form are refused up front.
    EXPECT_TRUE(ausrvc::PortAddress("ABCDEFGHIJKLM", 0));    // 13 characters fit
    EXPECT_FALSE(ausrvc::PortAddress("ABCDEFGHIJKLMN", 0));  // 14 do not
    EXPECT_FALSE(ausrvc::PortAddress(nullptr, 0));

    Auaddr unknown = {};
    unknown.addr1.family = 0x1234;
    EXPECT_FALSE(ausrvc::ToCompact(unknown));
    Nsaddr noName = {};
    noName.addr1.family = AUSRVC_AF_PORT;
    std::memset(noName.addr2.port.portName, 'A', sizeof noName.addr2.port.portName);
    EXPECT_FALSE(ausrvc::ToFull(noName));

    // A name that fills its field reads no further than it.
    Auaddr full = {};
    std::memset(full.addr1.port.portName, 'P', sizeof full.addr1.port.portName);
    full.addr2.family = 0x4141;
    EXPECT_EQ(ausrvc::PortName(full), std::string(sizeof full.addr1.port.portName, 'P'));
}
