// Plug-in loading and the slot table through the real DLL. Each test case runs in its own
// process, so the table starts empty.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "ausrvc.h"
#include "plugin_files.h"

using namespace plugin_test;

namespace {

const char* const kEntryNames[] = {"PlugInOpen", "PlugInClose", "PlugInQuery"};
constexpr uint16_t kEntryCount = 3;
typedef LONG (*EntryPoint)(void);

FARPROC const kUntouched = reinterpret_cast<FARPROC>(static_cast<uintptr_t>(0x5EED));

PlugInRecord RecordFor(const std::string& path) {
    PlugInRecord record = Record(0);
    std::strcpy(record.path, path.c_str());
    record.slot = -7;  // every load writes it
    return record;
}

bool Loaded(const std::string& path) { return GetModuleHandleA(path.c_str()) != nullptr; }

class PlugInLoadTest : public ::testing::Test {
protected:
    void SetUp() override {
        for (const char* name : {"a.dev", "b.dev", "c.dev", "d.dev"}) {
            paths_.push_back(folder_.Add(name));
            ASSERT_FALSE(paths_.back().empty());
        }
    }
    // Whatever a test left in the table goes, so that the folder can be removed.
    void TearDown() override {
        for (int64_t slot = 1; slot <= 255; ++slot) AuSrvcFreePlugIn(slot);
    }

    // Loads `path` and returns the slot it got; the load must succeed.
    static int64_t Load(const std::string& path) {
        PlugInRecord record = RecordFor(path);
        EXPECT_EQ(AuSrvcLoadPlugIn(&record, 0, nullptr, nullptr), AUSRVC_OK) << path;
        return record.slot;
    }

    const std::string& A() const { return paths_[0]; }
    const std::string& B() const { return paths_[1]; }
    const std::string& C() const { return paths_[2]; }
    const std::string& D() const { return paths_[3]; }

    TempFolder folder_;
    std::vector<std::string> paths_;
};

}  // namespace

TEST_F(PlugInLoadTest, EachLoadTakesTheLowestFreeSlot) {
    EXPECT_EQ(Load(A()), 1);
    EXPECT_EQ(Load(B()), 2);
    EXPECT_EQ(Load(C()), 3);
    for (const std::string& path : {A(), B(), C()}) EXPECT_TRUE(Loaded(path)) << path;

    EXPECT_EQ(AuSrvcFreePlugIn(2), AUSRVC_OK);
    EXPECT_FALSE(Loaded(B()));
    EXPECT_EQ(Load(D()), 2);
    EXPECT_TRUE(Loaded(D()));

    for (int64_t slot : {1, 2, 3}) EXPECT_EQ(AuSrvcFreePlugIn(slot), AUSRVC_OK);
    for (const std::string& path : paths_) EXPECT_FALSE(Loaded(path)) << path;
}

// Two slots, one module: the platform counts the loads and each slot is freed on its own.
TEST_F(PlugInLoadTest, SameFileTwiceTakesTwoSlotsOfOneModule) {
    FARPROC first[kEntryCount], second[kEntryCount];
    PlugInRecord record = RecordFor(A());
    ASSERT_EQ(AuSrvcLoadPlugIn(&record, kEntryCount, kEntryNames, first), AUSRVC_OK);
    EXPECT_EQ(record.slot, 1);
    ASSERT_EQ(AuSrvcLoadPlugIn(&record, kEntryCount, kEntryNames, second), AUSRVC_OK);
    EXPECT_EQ(record.slot, 2);
    for (uint16_t i = 0; i < kEntryCount; ++i) EXPECT_EQ(first[i], second[i]) << kEntryNames[i];

    EXPECT_EQ(AuSrvcFreePlugIn(1), AUSRVC_OK);
    ASSERT_TRUE(Loaded(A()));
    EXPECT_EQ(reinterpret_cast<EntryPoint>(reinterpret_cast<void*>(second[0]))(),
              1);  // PlugInOpen still runs
    EXPECT_EQ(AuSrvcFreePlugIn(2), AUSRVC_OK);
    EXPECT_FALSE(Loaded(A()));
}

// Entry points are looked up one by one: a missing one gives null in its cell and the
// others are still filled; cells beyond the count are not written.
TEST_F(PlugInLoadTest, EntryPointsAreLookedUpOneByOne) {
    const std::string partial = folder_.Add("partial.dev", kPartialPlugIn);
    ASSERT_FALSE(partial.empty());
    const struct {
        const std::string* path;
        uint16_t count;
        bool found[kEntryCount];
    } cases[] = {
        {&A(), 3, {true, true, true}},
        {&partial, 3, {true, false, true}},
        {&A(), 2, {true, true, false}},
        {&partial, 0, {false, false, false}},
    };
    for (const auto& c : cases) {
        FARPROC cells[kEntryCount + 1] = {kUntouched, kUntouched, kUntouched, kUntouched};
        PlugInRecord record = RecordFor(*c.path);
        ASSERT_EQ(AuSrvcLoadPlugIn(&record, c.count, kEntryNames, cells), AUSRVC_OK) << *c.path;
        HMODULE module = GetModuleHandleA(c.path->c_str());
        ASSERT_NE(module, nullptr);
        for (uint16_t i = 0; i < kEntryCount; ++i) {
            FARPROC expected = i >= c.count ? kUntouched
                               : c.found[i] ? GetProcAddress(module, kEntryNames[i])
                                            : nullptr;
            EXPECT_EQ(cells[i], expected) << *c.path << " count " << c.count << " cell " << i;
            if (i < c.count && c.found[i]) {
                EXPECT_NE(cells[i], nullptr);
            }
        }
        EXPECT_EQ(cells[kEntryCount], kUntouched);
        EXPECT_EQ(AuSrvcFreePlugIn(record.slot), AUSRVC_OK);
    }
    // With count 0 neither array is read.
    PlugInRecord record = RecordFor(A());
    EXPECT_EQ(AuSrvcLoadPlugIn(&record, 0, nullptr, nullptr), AUSRVC_OK);
    EXPECT_EQ(AuSrvcFreePlugIn(record.slot), AUSRVC_OK);
}

// Only the low 16 bits of the count are used, whatever a caller leaves above them.
TEST_F(PlugInLoadTest, CountUsesOnlyItsLow16Bits) {
    typedef int32_t (*WideCount)(PlugInRecord*, uint32_t, const char* const*, FARPROC*);
    auto load = reinterpret_cast<WideCount>(reinterpret_cast<void*>(
        GetProcAddress(GetModuleHandleA("ausrvc.dll"), "AuSrvcLoadPlugIn")));
    ASSERT_NE(load, nullptr);
    FARPROC cells[kEntryCount] = {kUntouched, kUntouched, kUntouched};
    PlugInRecord record = RecordFor(A());
    ASSERT_EQ(load(&record, 0xFFFF0002u, kEntryNames, cells), AUSRVC_OK);
    EXPECT_NE(cells[0], kUntouched);
    EXPECT_NE(cells[1], kUntouched);
    EXPECT_EQ(cells[2], kUntouched);
    EXPECT_EQ(AuSrvcFreePlugIn(record.slot), AUSRVC_OK);
}

// A load that fails sets the slot number to 0 and leaves the cells and the table alone.
TEST_F(PlugInLoadTest, FailedLoadTouchesOnlyTheSlotNumber) {
    const std::string notAModule = folder_.Path() + "\\text.dev";
    HANDLE file =
        CreateFileA(notAModule.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    DWORD written;
    WriteFile(file, "not a module", 12, &written, nullptr);
    CloseHandle(file);
    const std::string folder = folder_.AddFolder("folder.dev");
    ASSERT_FALSE(folder.empty());
    ASSERT_EQ(Load(A()), 1);

    const struct {
        const char* what;
        std::string path;
        bool terminated;
        bool arrays;
    } cases[] = {
        {"missing file", folder_.Path() + "\\missing.dev", true, true},
        {"not a module", notAModule, true, true},
        {"a folder", folder, true, true},
        {"no terminator", "", false, true},
        {"null arrays", B(), true, false},
    };
    for (const auto& c : cases) {
        PlugInRecord record = RecordFor(c.path);
        if (!c.terminated) std::memset(record.path, 'x', sizeof record.path);
        FARPROC cells[kEntryCount] = {kUntouched, kUntouched, kUntouched};
        EXPECT_EQ(AuSrvcLoadPlugIn(&record, kEntryCount, c.arrays ? kEntryNames : nullptr,
                                   c.arrays ? cells : nullptr),
                  AUSRVC_FAILED)
            << c.what;
        EXPECT_EQ(record.slot, 0) << c.what;
        for (FARPROC cell : cells) EXPECT_EQ(cell, kUntouched) << c.what;
    }
    EXPECT_FALSE(Loaded(B()));
    EXPECT_EQ(Load(C()), 2);  // slot 1 still taken, nothing else
    EXPECT_EQ(AuSrvcLoadPlugIn(nullptr, 0, nullptr, nullptr), AUSRVC_FAILED);
}

// 255 slots: a 256th load still loads and looks up, with slot 0, and the library never
// releases it; freeing any slot makes room for the next load.
TEST_F(PlugInLoadTest, FullTableLoadsWithoutASlot) {
    for (int64_t slot = 1; slot <= 255; ++slot) ASSERT_EQ(Load(A()), slot);

    FARPROC cells[kEntryCount] = {};
    PlugInRecord record = RecordFor(A());
    ASSERT_EQ(AuSrvcLoadPlugIn(&record, kEntryCount, kEntryNames, cells), AUSRVC_OK);
    EXPECT_EQ(record.slot, 0);
    for (FARPROC cell : cells) EXPECT_NE(cell, nullptr);
    EXPECT_EQ(AuSrvcFreePlugIn(0), AUSRVC_FAILED);

    for (int64_t slot : {128, 1, 255}) {
        EXPECT_EQ(AuSrvcFreePlugIn(slot), AUSRVC_OK);
        EXPECT_EQ(Load(B()), slot);
        EXPECT_EQ(Load(B()), 0);
        FreeLibrary(GetModuleHandleA(B().c_str()));  // the slotless load
    }
    for (int64_t slot = 1; slot <= 255; ++slot) EXPECT_EQ(AuSrvcFreePlugIn(slot), AUSRVC_OK);
    EXPECT_FALSE(Loaded(B()));
    // The slotless load of A is all that holds it now.
    HMODULE module = GetModuleHandleA(A().c_str());
    ASSERT_NE(module, nullptr);
    FreeLibrary(module);
    EXPECT_FALSE(Loaded(A()));
}

TEST_F(PlugInLoadTest, FreeTakesOnlyAnOccupiedSlotOnce) {
    ASSERT_EQ(Load(A()), 1);
    // 0x100000001 has the low 32 bits of slot 1: the whole number counts.
    for (int64_t bad : {int64_t{0}, int64_t{256}, int64_t{-1}, int64_t{-255}, INT64_MIN, INT64_MAX,
                        int64_t{0x100000001}, int64_t{2}}) {
        EXPECT_EQ(AuSrvcFreePlugIn(bad), AUSRVC_FAILED) << bad;
    }
    EXPECT_TRUE(Loaded(A()));
    EXPECT_EQ(AuSrvcFreePlugIn(1), AUSRVC_OK);
    EXPECT_FALSE(Loaded(A()));
    EXPECT_EQ(AuSrvcFreePlugIn(1), AUSRVC_FAILED);
}

// A record may be loaded from right after a find, and the search goes on afterwards.
TEST_F(PlugInLoadTest, LoadsStraightFromAFindResult) {
    PlugInRecord record = Record(AUSRVC_PLUGIN_KIND_DEV);
    std::vector<std::string> loaded;
    while (AuSrvcFindPlugInEx(&record, folder_.Path().c_str()) == AUSRVC_OK) {
        ASSERT_EQ(AuSrvcLoadPlugIn(&record, 0, nullptr, nullptr), AUSRVC_OK) << record.path;
        EXPECT_EQ(record.slot, static_cast<int64_t>(loaded.size() + 1));
        loaded.push_back(record.path);
    }
    EXPECT_EQ(AuSrvcFindPlugInClose(&record), 0);
    EXPECT_EQ(loaded.size(), paths_.size());
    for (const std::string& path : loaded) EXPECT_TRUE(Loaded(path)) << path;
    for (int64_t slot = 1; slot <= static_cast<int64_t>(loaded.size()); ++slot) {
        EXPECT_EQ(AuSrvcFreePlugIn(slot), AUSRVC_OK);
    }
}

// The last shut-down releases every slotted module and empties the table.
TEST_F(PlugInLoadTest, LastShutdownReleasesSlottedModules) {
    ASSERT_EQ(AuSrvcStartup(), AUSRVC_OK);
    EXPECT_EQ(Load(A()), 1);
    EXPECT_EQ(Load(A()), 2);
    EXPECT_EQ(Load(B()), 3);
    ASSERT_EQ(AuSrvcStartup(), AUSRVC_OK);
    AuSrvcShutdown();
    EXPECT_TRUE(Loaded(A()));  // not the last shut-down
    EXPECT_TRUE(Loaded(B()));
    AuSrvcShutdown();
    EXPECT_FALSE(Loaded(A()));
    EXPECT_FALSE(Loaded(B()));
    for (int64_t slot : {1, 2, 3}) EXPECT_EQ(AuSrvcFreePlugIn(slot), AUSRVC_FAILED) << slot;
    EXPECT_EQ(Load(C()), 1);
    EXPECT_EQ(AuSrvcFreePlugIn(1), AUSRVC_OK);
}

// Slots taken before the first start-up are forgotten by it, and their modules stay.
TEST_F(PlugInLoadTest, FirstStartupForgetsEarlierSlots) {
    ASSERT_EQ(Load(A()), 1);
    HMODULE early = GetModuleHandleA(A().c_str());
    ASSERT_NE(early, nullptr);
    ASSERT_EQ(AuSrvcStartup(), AUSRVC_OK);
    EXPECT_EQ(AuSrvcFreePlugIn(1), AUSRVC_FAILED);
    EXPECT_TRUE(Loaded(A()));
    EXPECT_EQ(Load(B()), 1);
    AuSrvcShutdown();
    EXPECT_FALSE(Loaded(B()));
    EXPECT_EQ(GetModuleHandleA(A().c_str()), early);
    FreeLibrary(early);
    EXPECT_FALSE(Loaded(A()));
}

namespace {

// Removes a folder with everything in it at the end of the scope.
struct RemovedAtEnd {
    std::string path;
    ~RemovedAtEnd() { RemoveTree(path); }
};

// The current folder for a scope, set back at its end.
struct CurrentFolder {
    explicit CurrentFolder(const std::string& folder) { SetCurrentDirectoryA(folder.c_str()); }
    ~CurrentFolder() { SetCurrentDirectoryA(ProgramFolder().c_str()); }
};

std::string ModulePath(FARPROC inside) {
    HMODULE module = nullptr;
    if (!GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS |
                                GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                            reinterpret_cast<LPCSTR>(inside), &module)) {
        return std::string();
    }
    char path[MAX_PATH];
    const DWORD n = GetModuleFileNameA(module, path, sizeof path);
    return n == 0 || n >= sizeof path ? std::string() : std::string(path, n);
}

}  // namespace

// A search of a relative directory, with the current folder elsewhere than the program's:
// the module loaded is the file found, not a file of the same relative path beside the
// program (which the loader's own search order would try first, and which lacks
// PlugInClose here).
TEST_F(PlugInLoadTest, LoadsTheFileFoundNotOneOfItsNameBesideTheProgram) {
    const std::string tag = std::to_string(GetCurrentProcessId());
    const std::string sub = "found-" + tag;
    const std::string name = "same-" + tag + ".dev";
    TempFolder here;
    ASSERT_FALSE(here.AddFolder(sub).empty());
    const std::string found = here.Add(sub + "\\" + name);
    ASSERT_FALSE(found.empty());
    const std::string besideProgram = ProgramFolder() + "\\" + sub;
    RemoveTree(besideProgram);
    RemovedAtEnd removed{besideProgram};
    ASSERT_TRUE(CreateDirectoryA(besideProgram.c_str(), nullptr));
    const std::string decoys[] = {besideProgram + "\\" + name, ProgramFolder() + "\\" + name};
    RemovedAtEnd removedToo{decoys[1]};
    for (const std::string& decoy : decoys) ASSERT_TRUE(CopyPlugIn(decoy, kPartialPlugIn)) << decoy;
    CurrentFolder current(here.Path());

    // The relative directory as a sub-folder, and the current folder itself.
    for (const std::string& directory : {sub, std::string(".\\") + sub, std::string(".")}) {
        SCOPED_TRACE(directory);
        SetCurrentDirectoryA((directory == "." ? here.Path() + "\\" + sub : here.Path()).c_str());
        PlugInRecord record = Record(AUSRVC_PLUGIN_KIND_DEV);
        ASSERT_EQ(AuSrvcFindPlugInEx(&record, directory.c_str()), AUSRVC_OK);
        EXPECT_EQ(std::string(record.path), found);
        FARPROC cells[kEntryCount] = {};
        ASSERT_EQ(AuSrvcLoadPlugIn(&record, kEntryCount, kEntryNames, cells), AUSRVC_OK);
        EXPECT_NE(record.slot, 0);
        EXPECT_STRCASEEQ(ModulePath(cells[0]).c_str(), found.c_str());
        EXPECT_NE(cells[1], nullptr) << "PlugInClose: the decoy was loaded";
        for (const std::string& decoy : decoys) EXPECT_FALSE(Loaded(decoy)) << decoy;
        EXPECT_EQ(AuSrvcFreePlugIn(record.slot), AUSRVC_OK);
        EXPECT_EQ(AuSrvcFindPlugInClose(&record), 0);
        EXPECT_FALSE(Loaded(found));
    }
}
