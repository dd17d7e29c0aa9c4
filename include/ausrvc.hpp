/*
 * ausrvc.hpp: an optional, header-only C++17 layer over the C interface of ausrvc.dll.
 *
 * It adds no export and needs nothing beyond ausrvc.h and the standard library:
 *   - move-only owners that release what they hold on every path: the library's start-up
 *     (Startup), worker contexts (WorkerContext), timers (Timer), locks (CriticalSection),
 *     plug-in slots (PlugIn) and searches (PlugInSearch), memory blocks (MemoryBlock);
 *   - handing any callable to a context (ChangeContext, ChangeContextByInstance,
 *     YieldToSelf, YieldToMain): the callable is boxed into a work item and released once it has run,
 *     when the hand-over is refused, or when its context goes with the work still queued;
 *   - profile readers returning std::string, however long the value (named Read..., since
 *     <windows.h> makes macros of the Get...ProfileString names);
 *   - address helpers returning std::optional.
 *
 * Nothing here throws on its own: failures come back as empty owners, false, std::nullopt
 * or the C interface's result codes. Exceptions thrown by a handed-over callable must not
 * leave it: it runs inside the library's message dispatch, so one that escapes ends the
 * process (std::terminate).
 *
 * The threading rules of ausrvc.h hold for every wrapper. An owner is used by one thread at
 * a time; the pending-work registry behind the callable hand-over is locked. That registry
 * belongs to the module (program or plug-in) that includes this header: the owners of one
 * module release the work that module handed over.
 */
#ifndef AUSRVC_HPP
#define AUSRVC_HPP

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <new>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "ausrvc.h"

namespace ausrvc {

/* ------------------------------------------------------------------------------------ */
/* A move-only owner of one library handle                                               */
/* ------------------------------------------------------------------------------------ */

namespace detail {

// The traits of an owned value: its type, its empty value (zero or null) and the C
// function that releases it, whose result the owner does not need.
template <typename T, auto Release>
struct OwnedTraits {
    using type = T;
    static constexpr type Empty() noexcept { return T{}; }
    static void Close(type value) noexcept { (void)Release(value); }
};

template <typename Traits>
class UniqueValue {
public:
    using type = typename Traits::type;

    UniqueValue() noexcept = default;
    explicit UniqueValue(type value) noexcept : value_(value) {}
    UniqueValue(UniqueValue&& other) noexcept : value_(other.release()) {}
    UniqueValue& operator=(UniqueValue&& other) noexcept {
        if (this != &other) reset(other.release());
        return *this;
    }
    UniqueValue(const UniqueValue&) = delete;
    UniqueValue& operator=(const UniqueValue&) = delete;
    ~UniqueValue() { reset(); }

    type get() const noexcept { return value_; }
    explicit operator bool() const noexcept { return value_ != Traits::Empty(); }

    // Gives up ownership without releasing.
    type release() noexcept {
        type value = value_;
        value_ = Traits::Empty();
        return value;
    }

    // Releases what is held and takes `value`.
    void reset(type value = Traits::Empty()) noexcept {
        type old = value_;
        value_ = value;
        if (old != Traits::Empty()) Traits::Close(old);
    }

private:
    type value_ = Traits::Empty();
};

}  // namespace detail

/* ------------------------------------------------------------------------------------ */
/* Start-up                                                                              */
/* ------------------------------------------------------------------------------------ */

namespace detail {
inline void DiscardMainWork() noexcept;
}

/*
 * One AuSrvcStartup, undone by the destructor. Test with operator bool whether the start-up
 * succeeded. Create and destroy it on the main context's thread, and let it go last, after
 * the other owners. When its shut-down was the last one, work handed to the main context
 * through this header that never ran is released.
 */
class Startup {
public:
    Startup() noexcept : started_(AuSrvcStartup() == AUSRVC_OK) {}
    Startup(Startup&& other) noexcept : started_(std::exchange(other.started_, false)) {}
    Startup& operator=(Startup&& other) noexcept {
        if (this != &other) {
            reset();
            started_ = std::exchange(other.started_, false);
        }
        return *this;
    }
    Startup(const Startup&) = delete;
    Startup& operator=(const Startup&) = delete;
    ~Startup() { reset(); }

    explicit operator bool() const noexcept { return started_; }

    void reset() noexcept {
        if (!std::exchange(started_, false)) return;
        AuSrvcShutdown();
        detail::DiscardMainWork();
    }

private:
    bool started_;
};

/* The calling thread's context identifier. */
inline uint32_t CurrentContext() noexcept { return GetCurrentThreadId(); }

namespace detail {
inline int32_t Bind(uint32_t instance, uint32_t context);
}

/* Binds instance to a context (AuSrvcBindInstanceToContext) and remembers the binding, so
 * that ChangeContextByInstance knows the target. */
inline int32_t BindInstance(uint32_t instance, uint32_t context) {
    return detail::Bind(instance, context);
}

/* ------------------------------------------------------------------------------------ */
/* Handing callables to contexts                                                         */
/* ------------------------------------------------------------------------------------ */

namespace detail {

// A slim lock over the platform's own, so the layer needs no threads library (MinGW's
// win32 thread model has no std::mutex).
struct SlimLock {
    SRWLOCK lock = SRWLOCK_INIT;
};

class SlimGuard {
public:
    explicit SlimGuard(SlimLock& l) noexcept : lock_(l) { AcquireSRWLockExclusive(&lock_.lock); }
    ~SlimGuard() { ReleaseSRWLockExclusive(&lock_.lock); }
    SlimGuard(const SlimGuard&) = delete;
    SlimGuard& operator=(const SlimGuard&) = delete;

private:
    SlimLock& lock_;
};

// Boxed callables that were handed over and have not run yet, by the context they went
// to, so that those a destroyed context never runs are released too.
constexpr uint32_t kMainContext = 0;       // handed to the main context
constexpr uint32_t kUnknownContext = ~0u;  // the target is known only to the library

struct WorkBox {
    virtual ~WorkBox() = default;
    virtual void Run() {}  // the list's sentinel runs nothing
    uint32_t target = kUnknownContext;
    WorkBox* previous = nullptr;
    WorkBox* next = nullptr;
};

template <typename F>
struct CallableBox final : WorkBox {
    explicit CallableBox(F&& f) : callable(std::move(f)) {}
    explicit CallableBox(const F& f) : callable(f) {}
    void Run() override { callable(); }
    F callable;
};

struct PendingWork {
    SlimLock lock;
    WorkBox head;  // sentinel of a circular list
    PendingWork() { head.previous = head.next = &head; }
};

inline PendingWork& Pending() {
    static PendingWork pending;
    return pending;
}

inline void Link(WorkBox* box) {
    PendingWork& p = Pending();
    SlimGuard guard(p.lock);
    box->previous = p.head.previous;
    box->next = &p.head;
    p.head.previous->next = box;
    p.head.previous = box;
}

inline void Unlink(WorkBox* box) {
    PendingWork& p = Pending();
    SlimGuard guard(p.lock);
    box->previous->next = box->next;
    box->next->previous = box->previous;
    box->previous = box->next = box;
}

// Releases the boxes handed to `target` that have not run: only once its window is gone,
// so that none of them can run any more.
inline void Discard(uint32_t target) noexcept {
    PendingWork& p = Pending();
    WorkBox* doomed = nullptr;
    {
        SlimGuard guard(p.lock);
        for (WorkBox* box = p.head.next; box != &p.head;) {
            WorkBox* next = box->next;
            if (box->target == target) {
                box->previous->next = box->next;
                box->next->previous = box->previous;
                box->next = doomed;
                doomed = box;
            }
            box = next;
        }
    }
    // The callables' destructors run with no lock held.
    while (doomed) {
        WorkBox* next = doomed->next;
        delete doomed;
        doomed = next;
    }
}

inline void DiscardMainWork() noexcept {
    // A refused hand-over to main means the last shut-down has happened: the main
    // context's queue is gone, and with it whatever it still held.
    if (AuSrvcYieldToMain([](uint64_t, uint64_t) {}, 0, 0) == AUSRVC_FAILED) {
        Discard(kMainContext);
        Discard(CurrentContext());
    }
}

// Instances bound through this header, and their contexts. A binding lasts for the life
// of the process, so entries are never removed.
struct Bindings {
    SlimLock lock;
    std::vector<std::pair<uint32_t, uint32_t>> entries;
};

inline Bindings& BoundInstances() {
    static Bindings bindings;
    return bindings;
}

inline int32_t Bind(uint32_t instance, uint32_t context) {
    const int32_t result = AuSrvcBindInstanceToContext(instance, context);
    if (result == AUSRVC_OK) {
        Bindings& b = BoundInstances();
        SlimGuard guard(b.lock);
        b.entries.emplace_back(instance, context);
    }
    return result;
}

inline uint32_t BoundContext(uint32_t instance) {
    Bindings& b = BoundInstances();
    SlimGuard guard(b.lock);
    for (const auto& entry : b.entries) {
        if (entry.first == instance) return entry.second;
    }
    return kUnknownContext;
}

inline void RunBox(uint64_t, uint64_t address) noexcept {
    WorkBox* box = reinterpret_cast<WorkBox*>(static_cast<uintptr_t>(address));
    Unlink(box);
    box->Run();
    delete box;
}

// Boxes f, hands it over with `post` (called with the C callback and the box's address) and
// releases the box again when the hand-over is refused.
template <typename F, typename Post>
int32_t HandOver(uint32_t target, F&& f, Post post) {
    using Box = CallableBox<std::decay_t<F>>;
    Box* box = new (std::nothrow) Box(std::forward<F>(f));
    if (!box) return AUSRVC_FAILED;
    box->target = target;
    Link(box);
    const int32_t result = post(&RunBox, static_cast<uint64_t>(reinterpret_cast<uintptr_t>(box)));
    if (result != AUSRVC_OK) {
        Unlink(box);
        delete box;
    }
    return result;
}

}  // namespace detail

/*
 * Hands f() to a context, as AuSrvcChangeContext hands a callback; f is moved or copied
 * into a box. Returns AUSRVC_OK once queued, or AUSRVC_FAILED (f's copy already released)
 * when the context is not registered, the work cannot be queued or memory runs out.
 */
template <typename F>
int32_t ChangeContext(uint32_t context, F&& f) {
    return detail::HandOver(context, std::forward<F>(f), [context](WorkItemCallback cb, uint64_t box) {
        return AuSrvcChangeContext(context, cb, 0, box);
    });
}

/*
 * Hands f() to the context bound to instance. As ChangeContext. Work still queued when the
 * context goes is released with the rest only when the instance was bound through
 * WorkerContext::Bind (or BindInstance): otherwise only the library knows the target, drops
 * its item unrun, and the box stays.
 */
template <typename F>
int32_t ChangeContextByInstance(uint32_t instance, F&& f) {
    return detail::HandOver(detail::BoundContext(instance), std::forward<F>(f),
                            [instance](WorkItemCallback cb, uint64_t box) {
                                return AuSrvcChangeContextByInstance(instance, cb, 0, box);
                            });
}

/* Hands f() to the calling thread's own context (AuSrvcYield). As ChangeContext. */
template <typename F>
int32_t YieldToSelf(F&& f) {
    return detail::HandOver(CurrentContext(), std::forward<F>(f),
                            [](WorkItemCallback cb, uint64_t box) { return AuSrvcYield(cb, 0, box); });
}

/* Hands f() to the main context. As ChangeContext. */
template <typename F>
int32_t YieldToMain(F&& f) {
    return detail::HandOver(detail::kMainContext, std::forward<F>(f),
                            [](WorkItemCallback cb, uint64_t box) {
                                return AuSrvcYieldToMain(cb, 0, box);
                            });
}

/* ------------------------------------------------------------------------------------ */
/* Worker contexts                                                                       */
/* ------------------------------------------------------------------------------------ */

/*
 * A worker context (AuSrvcThreadCreate), destroyed with AuSrvcThreadDestroy by reset() or
 * the destructor; callables handed to it through ChangeContext and still queued then are
 * released. Empty when the worker could not be started.
 */
class WorkerContext {
public:
    WorkerContext() noexcept = default;

    static WorkerContext Create(ContextMessageHandler handler) noexcept {
        WorkerContext worker;
        uint64_t context = 0;
        HWND window = nullptr;
        if (AuSrvcThreadCreate(&context, &window, handler) == AUSRVC_OK) {
            worker.id_ = static_cast<uint32_t>(context);
            worker.window_ = window;
        }
        return worker;
    }

    WorkerContext(WorkerContext&& other) noexcept
        : id_(std::exchange(other.id_, 0)), window_(std::exchange(other.window_, nullptr)) {}
    WorkerContext& operator=(WorkerContext&& other) noexcept {
        if (this != &other) {
            reset();
            id_ = std::exchange(other.id_, 0);
            window_ = std::exchange(other.window_, nullptr);
        }
        return *this;
    }
    WorkerContext(const WorkerContext&) = delete;
    WorkerContext& operator=(const WorkerContext&) = delete;
    ~WorkerContext() { reset(); }

    explicit operator bool() const noexcept { return id_ != 0; }
    uint32_t id() const noexcept { return id_; }
    HWND window() const noexcept { return window_; }

    /* Binds instance to this worker (AuSrvcBindInstanceToContext). */
    int32_t Bind(uint32_t instance) const {
        return id_ ? detail::Bind(instance, id_) : AUSRVC_FAILED;
    }

    template <typename F>
    int32_t Post(F&& f) const {
        return id_ ? ChangeContext(id_, std::forward<F>(f)) : AUSRVC_FAILED;
    }

    /* AuSrvcSendMessage and AuSrvcPostMessage to this worker's handler. */
    int32_t SendToHandler(uint32_t message, WPARAM wParam, LPARAM lParam) const noexcept {
        return AuSrvcSendMessage(id_, message, wParam, lParam);
    }
    int32_t PostToHandler(uint32_t message, WPARAM wParam, LPARAM lParam) const noexcept {
        return AuSrvcPostMessage(id_, message, wParam, lParam);
    }

    /*
     * Destroys the worker and waits for it (up to 30 s). Work it will never run is
     * released once its window is gone; a worker that did not end in time keeps its work,
     * since it might still run it.
     */
    void reset() noexcept {
        const uint32_t id = std::exchange(id_, 0);
        HWND window = std::exchange(window_, nullptr);
        if (!id) return;
        AuSrvcThreadDestroy(id);
        if (!IsWindow(window)) detail::Discard(id);
    }

private:
    uint32_t id_ = 0;
    HWND window_ = nullptr;
};

/* ------------------------------------------------------------------------------------ */
/* Timers                                                                                */
/* ------------------------------------------------------------------------------------ */

/*
 * A pending one-shot timer, stopped by reset() or the destructor unless it has expired.
 * Start it on the thread whose message loop is to run the callback. Stopping an expired
 * timer fails harmlessly: identifiers are not handed out again until their 32-bit count
 * wraps.
 */
class Timer : public detail::UniqueValue<detail::OwnedTraits<uint32_t, &AuSrvcTimerStop>> {
public:
    using UniqueValue::UniqueValue;

    /* Starts a timer (AuSrvcTimerStart); empty when it cannot be started. */
    static Timer Start(uint32_t elapse, TimerCallback callback, uint32_t value) noexcept {
        uint32_t id = 0;
        if (AuSrvcTimerStart(&id, elapse, callback, value) != AUSRVC_OK) return Timer();
        return Timer(id);
    }
};

/* ------------------------------------------------------------------------------------ */
/* Locks                                                                                 */
/* ------------------------------------------------------------------------------------ */

/*
 * A recursive lock (AuSrvcCSCreate), deleted with the owner; empty when memory ran out.
 * It meets the standard's Lockable-by-lock/unlock shape, so std::lock_guard and
 * std::unique_lock take it. No thread may hold it when the owner goes.
 */
class CriticalSection : public detail::UniqueValue<detail::OwnedTraits<void*, &AuSrvcCSDelete>> {
public:
    CriticalSection() noexcept {
        void* lock = nullptr;
        AuSrvcCSCreate(&lock);
        reset(lock);
    }
    void lock() noexcept { AuSrvcCSEnter(get()); }
    void unlock() noexcept { AuSrvcCSLeave(get()); }
};

/* ------------------------------------------------------------------------------------ */
/* Memory blocks                                                                         */
/* ------------------------------------------------------------------------------------ */

/* A global memory block (AuSrvcMemAlloc), freed with the owner. */
class MemoryBlock : public detail::UniqueValue<detail::OwnedTraits<void*, &AuSrvcMemFree>> {
public:
    using UniqueValue::UniqueValue;

    /* A zero-filled block of size bytes; empty for size 0 or when memory runs out. */
    static MemoryBlock Allocate(uint32_t size) noexcept { return MemoryBlock(AuSrvcMemAlloc(0, size)); }

    /* Resizes the block (AuSrvcMemReAlloc). On false the block is unchanged and still owned. */
    bool Resize(uint32_t size) noexcept {
        if (!*this) return false;
        void* moved = AuSrvcMemReAlloc(get(), size);
        if (!moved) return false;
        release();  // the old address is no block any more
        reset(moved);
        return true;
    }

    template <typename T>
    T* as() const noexcept {
        return static_cast<T*>(get());
    }
};

/* ------------------------------------------------------------------------------------ */
/* Plug-ins                                                                              */
/* ------------------------------------------------------------------------------------ */

/* An entry point found by AuSrvcLoadPlugIn, as the function type it has. */
template <typename Proc>
Proc EntryPoint(FARPROC address) noexcept {
    static_assert(std::is_pointer_v<Proc> && std::is_function_v<std::remove_pointer_t<Proc>>,
                  "Proc is a function pointer type");
    return reinterpret_cast<Proc>(reinterpret_cast<void (*)(void)>(address));
}

/*
 * A loaded plug-in's slot, freed with the owner (AuSrvcFreePlugIn). Let it go before the last
 * AuSrvcShutdown: that releases every slot, and a later start-up hands the numbers out again.
 */
class PlugIn : public detail::UniqueValue<detail::OwnedTraits<int64_t, &AuSrvcFreePlugIn>> {
public:
    using UniqueValue::UniqueValue;

    /*
     * Loads record.path and looks up count entry points into procedures (AuSrvcLoadPlugIn).
     * Empty when the module cannot be loaded or no slot is free; in the latter case the
     * module stays loaded, as the C interface documents.
     */
    static PlugIn Load(PlugInRecord& record, uint16_t count, const char* const* names,
                       FARPROC* procedures) noexcept {
        if (AuSrvcLoadPlugIn(&record, count, names, procedures) != AUSRVC_OK) return PlugIn();
        return PlugIn(record.slot);
    }

    template <std::size_t N>
    static PlugIn Load(PlugInRecord& record, const char* const (&names)[N],
                       FARPROC (&procedures)[N]) noexcept {
        static_assert(N <= 0xFFFF, "at most 65535 entry points");
        return Load(record, static_cast<uint16_t>(N), names, procedures);
    }
};

/*
 * A search for the plug-in files of one kind (AuSrvcFindPlugInEx), closed with the owner.
 *
 *     for (ausrvc::PlugInSearch s(AUSRVC_PLUGIN_KIND_DEV); s.Next();) use(s.record().path);
 */
class PlugInSearch {
public:
    /* directory: where to search; null for the DLL's own directory. Copied. */
    explicit PlugInSearch(int32_t kind, const char* directory = nullptr)
        : directory_(directory ? directory : ""), useDirectory_(directory != nullptr) {
        record_.kind = kind;
    }
    PlugInSearch(PlugInSearch&& other) noexcept
        : record_(other.record_),
          directory_(std::move(other.directory_)),
          useDirectory_(other.useDirectory_),
          open_(std::exchange(other.open_, false)),
          done_(std::exchange(other.done_, true)) {}
    PlugInSearch& operator=(PlugInSearch&&) = delete;
    PlugInSearch(const PlugInSearch&) = delete;
    PlugInSearch& operator=(const PlugInSearch&) = delete;
    ~PlugInSearch() { Close(); }

    /* The next file; false at the end (the search is then closed) or when none matched. */
    bool Next() noexcept {
        if (done_) return false;
        const bool starting = record_.kind != 0;
        const bool found =
            AuSrvcFindPlugInEx(&record_, useDirectory_ ? directory_.c_str() : nullptr) == AUSRVC_OK;
        if (starting && found) open_ = true;
        if (!found) {
            done_ = true;
            Close();
        }
        return found;
    }

    /* The record of the last file found: path, findData; hand it to PlugIn::Load. */
    PlugInRecord& record() noexcept { return record_; }

    void Close() noexcept {
        if (std::exchange(open_, false)) AuSrvcFindPlugInClose(&record_);
        done_ = true;
    }

private:
    PlugInRecord record_ = {};
    std::string directory_;
    bool useDirectory_;
    bool open_ = false;
    bool done_ = false;
};

/* ------------------------------------------------------------------------------------ */
/* Profiles                                                                              */
/* ------------------------------------------------------------------------------------ */

namespace detail {

// Reads through `read(buffer, size)` into a buffer that grows until the value fits: the
// readers fill at most size - 1 characters (size - 2 plus two terminators for a list), so
// a result that short of the size is whole.
template <typename Read>
std::string ReadWhole(Read read) {
    constexpr uint32_t kLargest = 1u << 20;
    std::vector<char> buffer(256);
    for (;;) {
        const uint32_t size = static_cast<uint32_t>(buffer.size());
        const uint32_t length = read(buffer.data(), size);
        if (length + 2 < size || size >= kLargest) {
            return std::string(buffer.data(), length < size ? length : size - 1);
        }
        buffer.assign(buffer.size() * 4, '\0');
    }
}

}  // namespace detail

/*
 * Profile readers as std::string: the value of section/key, or defaultText when absent.
 * With a null key the result is the section's key names, each followed by a NUL. Values up
 * to 1 MiB come back whole. The same rules as the C readers apply (scrambled profiles,
 * numbered names, threading).
 */
inline std::string ReadProfileString(const char* section, const char* key,
                                    const char* defaultText = "") {
    return detail::ReadWhole([&](char* buffer, uint32_t size) {
        return AuSrvcGetProfileString(section, key, defaultText, buffer, size);
    });
}

inline std::string ReadProfileStringEx(const char* sectionPrefix, int32_t number, const char* key,
                                      const char* defaultText = "") {
    return detail::ReadWhole([&](char* buffer, uint32_t size) {
        return AuSrvcGetProfileStringEx(sectionPrefix, number, key, defaultText, buffer, size);
    });
}

inline std::string ReadPrivateProfileString(const char* section, const char* key,
                                           const char* defaultText, const char* file) {
    return detail::ReadWhole([&](char* buffer, uint32_t size) {
        return AuSrvcGetPrivateProfileString(section, key, defaultText, buffer, size, file);
    });
}

inline std::string ReadPrivateProfileStringCf(const char* section, const char* keyPrefix,
                                             int32_t number, const char* defaultText,
                                             const char* file) {
    return detail::ReadWhole([&](char* buffer, uint32_t size) {
        return AuSrvcGetPrivateProfileStringCf(section, keyPrefix, number, defaultText, buffer,
                                               size, file);
    });
}

/* The path of fileName beside the default profile (AuSrvcPrivateIntializeProfile); nullopt
 * when it does not fit MAX_PATH. */
inline std::optional<std::string> ProfilePath(const char* fileName) {
    char path[MAX_PATH];
    if (AuSrvcPrivateIntializeProfile(fileName, path) != 1) return std::nullopt;
    return std::string(path);
}

/* ------------------------------------------------------------------------------------ */
/* Addresses                                                                             */
/* ------------------------------------------------------------------------------------ */

/* An IPv4 address record: a.b.c.d, port in host order (stored in network order). */
inline Auaddr InetAddress(uint8_t a, uint8_t b, uint8_t c, uint8_t d, uint16_t port = 0) noexcept {
    Auaddr address = {};
    address.addr1.inet.family = AUSRVC_AF_INET;
    address.addr1.inet.port = AuSrvcChgWordH2N(port);
    const uint8_t bytes[4] = {a, b, c, d};
    std::memcpy(address.addr1.inet.address, bytes, sizeof bytes);
    return address;
}

/* An IPX address record: network and node as given, socket in host order. */
inline Auaddr IpxAddress(const uint8_t (&network)[4], const uint8_t (&node)[6],
                         uint16_t socketNumber = 0) noexcept {
    Auaddr address = {};
    address.addr1.ipx.family = AUSRVC_AF_IPX;
    std::memcpy(address.addr1.ipx.network, network, sizeof network);
    std::memcpy(address.addr1.ipx.node, node, sizeof node);
    address.addr1.ipx.socketNumber = AuSrvcChgWordH2N(socketNumber);
    return address;
}

/*
 * A local port's address record. nullopt for a null name or one that does not fit the
 * compact form (14 characters or more): such an address could not be converted.
 */
inline std::optional<Auaddr> PortAddress(const char* name, uint16_t protocol,
                                         uint16_t servicePort = 0,
                                         uint16_t family = AUSRVC_AF_PORT) noexcept {
    if (!name) return std::nullopt;
    const std::size_t length = std::strlen(name);
    if (length >= sizeof(NsaddrPortName::portName)) return std::nullopt;
    Auaddr address = {};
    address.protocol = protocol;
    address.addr1.port.family = family;
    address.addr1.port.servicePort = servicePort;
    std::memcpy(address.addr1.port.portName, name, length + 1);
    return address;
}

/* The port name of a port address record, read no further than its field. */
inline std::string PortName(const Auaddr& address) {
    const char* name = address.addr1.port.portName;
    const void* end = std::memchr(name, '\0', sizeof address.addr1.port.portName);
    const std::size_t length = end ? static_cast<std::size_t>(static_cast<const char*>(end) - name)
                                   : sizeof address.addr1.port.portName;
    return std::string(name, length);
}

/* AuSrvcMakeAddrByService as a value; nullopt when refused. */
inline std::optional<Auaddr> ServiceAddress(uint16_t transport, uint16_t kind,
                                            const Auaddr& templateAddr) noexcept {
    Auaddr result;
    if (AuSrvcMakeAddrByService(transport, kind, &templateAddr, &result) != AUSRVC_OK) {
        return std::nullopt;
    }
    return result;
}

/* AuSrvcAuaddrToNsaddr as a value; nullopt when refused. */
inline std::optional<Nsaddr> ToCompact(const Auaddr& address) noexcept {
    Nsaddr result;
    if (AuSrvcAuaddrToNsaddr(&address, &result) != AUSRVC_OK) return std::nullopt;
    return result;
}

/* AuSrvcNsaddrToAuaddr as a value; nullopt when refused. */
inline std::optional<Auaddr> ToFull(const Nsaddr& address) noexcept {
    Auaddr result;
    if (AuSrvcNsaddrToAuaddr(&address, &result) != AUSRVC_OK) return std::nullopt;
    return result;
}

}  // namespace ausrvc

#endif /* AUSRVC_HPP */
