// Plug-in discovery through the real DLL, in temporary folders of this process's own.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <string>
#include <vector>

#include "ausrvc.h"
#include "plugin_files.h"

using namespace plugin_test;

namespace {

// Runs a search to its end; every call must leave kind 0. Returns the paths reported.
std::vector<std::string> Drain(PlugInRecord& record, const char* directory) {
    std::vector<std::string> paths;
    for (int calls = 0; calls < 100000; ++calls) {
        int32_t result = AuSrvcFindPlugInEx(&record, directory);
        EXPECT_EQ(record.kind, 0);
        if (result != AUSRVC_OK) {
            EXPECT_EQ(result, AUSRVC_FAILED);
            break;
        }
        EXPECT_STREQ(record.path + std::strlen(record.path) -
                         std::strlen(record.findData.cFileName),
                     record.findData.cFileName);
        paths.push_back(record.path);
    }
    return paths;
}

// What the search must report: the platform's entries for the pattern, in its order,
// each as directory, backslash, name.
std::vector<std::string> Expected(const std::string& directory, const char* extension) {
    std::vector<std::string> paths;
    for (const std::string& name : PlatformNames(directory + "\\*." + extension)) {
        paths.push_back(directory + "\\" + name);
    }
    return paths;
}

std::vector<std::string> Sorted(std::vector<std::string> v) {
    std::sort(v.begin(), v.end());
    return v;
}

}  // namespace

TEST(PlugInSearchTest, ReportsEachMatchInPlatformOrderThenFails) {
    TempFolder folder;
    const std::string a = folder.Add("a.dev"), b = folder.Add("b.dev");
    ASSERT_FALSE(a.empty());
    ASSERT_FALSE(b.empty());
    ASSERT_FALSE(folder.Add("c.job").empty());  // another kind

    PlugInRecord record = Record(AUSRVC_PLUGIN_KIND_DEV);
    std::vector<std::string> paths = Drain(record, folder.Path().c_str());
    EXPECT_EQ(paths, Expected(folder.Path(), "dev"));
    EXPECT_EQ(Sorted(paths), (std::vector<std::string>{a, b}));
    // The end leaves the last file in the record.
    ASSERT_EQ(paths.size(), 2u);
    EXPECT_EQ(record.path, paths[1]);
    EXPECT_EQ(AuSrvcFindPlugInEx(&record, folder.Path().c_str()), AUSRVC_FAILED);
    EXPECT_EQ(record.path, paths[1]);
    EXPECT_EQ(AuSrvcFindPlugInClose(&record), 0);
}

// The platform's entries are not filtered: a matching sub-folder is reported too.
TEST(PlugInSearchTest, ReportsMatchingSubfolders) {
    TempFolder folder;
    const std::string file = folder.Add("a.dev"), sub = folder.AddFolder("sub.dev");
    ASSERT_FALSE(file.empty());
    ASSERT_FALSE(sub.empty());
    PlugInRecord record = Record(AUSRVC_PLUGIN_KIND_DEV);
    std::vector<std::string> paths = Drain(record, folder.Path().c_str());
    EXPECT_EQ(Sorted(paths), (std::vector<std::string>{file, sub}));
    EXPECT_EQ(AuSrvcFindPlugInClose(&record), 0);
}

TEST(PlugInSearchTest, EveryKindSearchesItsExtension) {
    const struct {
        int32_t kind;
        const char* extension;
    } kinds[] = {
        {AUSRVC_PLUGIN_KIND_DEV, "dev"}, {AUSRVC_PLUGIN_KIND_STS, "sts"},
        {AUSRVC_PLUGIN_KIND_JOB, "job"}, {AUSRVC_PLUGIN_KIND_IFO, "ifo"},
        {AUSRVC_PLUGIN_KIND_NET, "net"}, {AUSRVC_PLUGIN_KIND_EXT, "ext"},
        {AUSRVC_PLUGIN_KIND_NCH, "nch"}, {AUSRVC_PLUGIN_KIND_OIM, "oim"},
        {AUSRVC_PLUGIN_KIND_NDH, "ndh"}, {AUSRVC_PLUGIN_KIND_WDP, "wdp"},
        {AUSRVC_PLUGIN_KIND_WNP, "wnp"}, {AUSRVC_PLUGIN_KIND_DIF, "dif"},
        {AUSRVC_PLUGIN_KIND_FSC, "fsc"}, {AUSRVC_PLUGIN_KIND_DFP, "dfp"},
        {AUSRVC_PLUGIN_KIND_VDP, "vdp"},
    };
    const int32_t numbers[] = {1, 11, 12, 13, 14, 15, 100, 200, 300, 20, 21, 400, 500, 600, 999};
    TempFolder folder;
    for (const auto& k : kinds) ASSERT_FALSE(folder.Add(std::string("p.") + k.extension).empty());
    for (size_t i = 0; i < sizeof kinds / sizeof kinds[0]; ++i) {
        EXPECT_EQ(kinds[i].kind, numbers[i]) << kinds[i].extension;
        PlugInRecord record = Record(kinds[i].kind);
        EXPECT_EQ(Drain(record, folder.Path().c_str()),
                  std::vector<std::string>{folder.Path() + "\\p." + kinds[i].extension})
            << kinds[i].extension;
        EXPECT_EQ(AuSrvcFindPlugInClose(&record), 0) << kinds[i].extension;
    }
}

// A kind not in the table, or a continuation of a record that holds no open search,
// fails with nothing but the kind changed.
TEST(PlugInSearchTest, NoKnownKindOrOpenSearchChangesNothingButTheKind) {
    TempFolder folder;
    ASSERT_FALSE(folder.Add("a.dev").empty());
    const struct {
        int32_t kind;
        uintptr_t handle;
    } cases[] = {
        {2, 0},
        {-1, 0},
        {16, 0},
        {1000, 0},
        {INT_MAX, 0},
        {INT_MIN, 0},
        {0, 0},        // a fresh record
        {0, 0x12340},  // a handle the library never opened
        {0, reinterpret_cast<uintptr_t>(INVALID_HANDLE_VALUE)},
    };
    for (const auto& c : cases) {
        PlugInRecord record;
        std::memset(&record, 0x5A, sizeof record);
        record.path[sizeof record.path - 1] = '\0';
        record.searchHandle = reinterpret_cast<HANDLE>(c.handle);
        record.kind = c.kind;
        PlugInRecord before = record;
        EXPECT_EQ(AuSrvcFindPlugInEx(&record, folder.Path().c_str()), AUSRVC_FAILED) << c.kind;
        before.kind = 0;
        EXPECT_EQ(std::memcmp(&record, &before, sizeof record), 0) << c.kind << " " << c.handle;
        EXPECT_EQ(AuSrvcFindPlugInClose(&record), -1);
    }
}

TEST(PlugInSearchTest, FruitlessStartLeavesPatternAndInvalidHandle) {
    TempFolder folder;
    ASSERT_FALSE(folder.Add("a.job").empty());
    const std::string empty = folder.AddFolder("empty");
    ASSERT_FALSE(empty.empty());
    const std::string directories[] = {folder.Path(), empty, folder.Path() + "\\missing"};
    for (const std::string& directory : directories) {
        PlugInRecord record = Record(AUSRVC_PLUGIN_KIND_DEV);
        EXPECT_EQ(AuSrvcFindPlugInEx(&record, directory.c_str()), AUSRVC_FAILED) << directory;
        EXPECT_EQ(record.kind, 0);
        EXPECT_EQ(record.path, directory + "\\*.dev");
        EXPECT_EQ(record.searchHandle, INVALID_HANDLE_VALUE);
        EXPECT_EQ(AuSrvcFindPlugInClose(&record), -1);
        // Nothing to continue either.
        EXPECT_EQ(AuSrvcFindPlugInEx(&record, directory.c_str()), AUSRVC_FAILED);
        EXPECT_EQ(record.path, directory + "\\*.dev");
    }
}

TEST(PlugInSearchTest, CloseEndsTheSearchOnce) {
    TempFolder folder;
    ASSERT_FALSE(folder.Add("a.dev").empty());
    ASSERT_FALSE(folder.Add("b.dev").empty());
    PlugInRecord record = Record(AUSRVC_PLUGIN_KIND_DEV);
    ASSERT_EQ(AuSrvcFindPlugInEx(&record, folder.Path().c_str()), AUSRVC_OK);
    const PlugInRecord open = record;
    EXPECT_EQ(AuSrvcFindPlugInClose(&record), 0);
    EXPECT_EQ(std::memcmp(&record, &open, sizeof record), 0);
    // The closed handle stays in the record but is not used again.
    EXPECT_EQ(AuSrvcFindPlugInEx(&record, folder.Path().c_str()), AUSRVC_FAILED);
    EXPECT_EQ(std::memcmp(&record, &open, sizeof record), 0);
    EXPECT_EQ(AuSrvcFindPlugInClose(&record), -1);
}

// Null means the folder of ausrvc.dll. Other test processes may put files of their own
// there at the same time, so only our file and the shape of every path are checked.
TEST(PlugInSearchTest, NullDirectoryMeansTheDllsFolder) {
    const std::string folder = DllFolder();
    const std::string name = "ausrvc-search-" + std::to_string(GetCurrentProcessId()) + ".vdp";
    const std::string path = folder + "\\" + name;
    RemoveTree(path);
    ASSERT_TRUE(CopyPlugIn(path));
    struct Remover {
        std::string path;
        ~Remover() { RemoveTree(path); }
    } remover{path};

    for (bool plain : {true, false}) {
        PlugInRecord record = Record(AUSRVC_PLUGIN_KIND_VDP);
        std::vector<std::string> paths;
        for (;;) {
            int32_t result =
                plain ? AuSrvcFindPlugIn(&record) : AuSrvcFindPlugInEx(&record, nullptr);
            if (result != AUSRVC_OK) break;
            paths.push_back(record.path);
        }
        EXPECT_EQ(std::count(paths.begin(), paths.end(), path), 1) << plain;
        for (const std::string& p : paths) EXPECT_EQ(p.rfind(folder + "\\", 0), 0u) << p;
        EXPECT_EQ(AuSrvcFindPlugInClose(&record), 0);
    }
}

// A directory is resolved to a full path when the search starts, as the platform reads
// the pattern on it: every path reported is full, whatever form the directory was given
// in, and a change of the current folder after the start moves nothing. "" and a bare
// drive name are the drive's root, not its current folder; a trailing backslash is one.
TEST(PlugInSearchTest, DirectoryIsResolvedAsItsPatternNamesIt) {
    TempFolder folder;
    ASSERT_FALSE(folder.Add("a.dev").empty());
    ASSERT_FALSE(folder.Add("b.dev").empty());
    const std::string path = folder.Path();
    const std::string parent = path.substr(0, path.rfind('\\'));
    const std::string leaf = path.substr(path.rfind('\\') + 1);
    const std::string root = path.substr(0, 2);
    ASSERT_EQ(root[1], ':') << path;
    std::string slashed = path;
    std::replace(slashed.begin(), slashed.end(), '\\', '/');
    const struct {
        std::string directory;
        std::string current;  // the current folder at the start
        std::string resolved;
    } cases[] = {
        {path, parent, path},
        {path + "\\", parent, path},
        {path + "\\\\", parent, path},
        {path + "\\.\\sub\\..", parent, path},
        {slashed, parent, path},
        {leaf, parent, path},
        {".\\" + leaf, parent, path},
        {".", path, path},
        {"..\\" + leaf, path, path},
        {"", path, root},
        {root, path, root},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("\"" + c.directory + "\" from " + c.current);
        ASSERT_TRUE(SetCurrentDirectoryA(c.current.c_str()));
        const std::vector<std::string> expected = Expected(c.resolved, "dev");
        PlugInRecord record = Record(AUSRVC_PLUGIN_KIND_DEV);
        std::vector<std::string> paths;
        if (AuSrvcFindPlugInEx(&record, c.directory.c_str()) == AUSRVC_OK) {
            paths.push_back(record.path);
            ASSERT_TRUE(SetCurrentDirectoryA(ProgramFolder().c_str()));
            for (const std::string& p : Drain(record, c.directory.c_str())) paths.push_back(p);
        }
        EXPECT_EQ(paths, expected);
        EXPECT_EQ(AuSrvcFindPlugInClose(&record), expected.empty() ? -1 : 0);

        // A start that finds nothing leaves the pattern on the resolved directory.
        ASSERT_TRUE(SetCurrentDirectoryA(c.current.c_str()));
        if (PlatformNames(c.resolved + "\\*.job").empty()) {
            record = Record(AUSRVC_PLUGIN_KIND_JOB);
            EXPECT_EQ(AuSrvcFindPlugInEx(&record, c.directory.c_str()), AUSRVC_FAILED);
            EXPECT_EQ(record.path, c.resolved + "\\*.job");
            EXPECT_EQ(record.searchHandle, INVALID_HANDLE_VALUE);
        }
    }
    SetCurrentDirectoryA(ProgramFolder().c_str());
}

// The pattern must fit 259 characters as given and once resolved: a relative directory
// whose pattern fits as given but not from the current folder fails like one too long as
// given, with nothing but the kind changed, and so does one too long as given that would
// fit once resolved; one that just fits is searched.
TEST(PlugInSearchTest, PatternTooLongOnceResolvedFailsInsideTheRecord) {
    TempFolder folder;
    ASSERT_TRUE(SetCurrentDirectoryA(folder.Path().c_str()));
    // Characters left for a relative name: the folder, a backslash, the name, "\*.dev".
    const size_t room = 259 - folder.Path().size() - 1 - std::strlen("\\*.dev");
    std::string dots;  // the current folder in 254 characters, 260 with "\\*.dev"
    for (int i = 0; i < 127; ++i) dots += ".\\";
    const struct {
        std::string directory;
        bool fits;
    } cases[] = {
        {std::string(room, 'r'), true},
        {std::string(room + 1, 'r'), false},
        {std::string(253, 'r'), false},
        {dots, false},
    };
    for (const auto& c : cases) {
        const std::string& directory = c.directory;
        PlugInRecord record;
        std::memset(&record, 0xCC, sizeof record);
        std::strcpy(record.path, "kept");
        record.kind = AUSRVC_PLUGIN_KIND_DEV;
        PlugInRecord before = record;
        EXPECT_EQ(AuSrvcFindPlugInEx(&record, directory.c_str()), AUSRVC_FAILED) << directory;
        EXPECT_EQ(record.kind, 0);
        if (c.fits) {
            EXPECT_EQ(record.path, folder.Path() + "\\" + directory + "\\*.dev");
            EXPECT_EQ(std::strlen(record.path), 259u);
            EXPECT_EQ(record.searchHandle, INVALID_HANDLE_VALUE);
        } else {
            before.kind = 0;
            EXPECT_EQ(std::memcmp(&record, &before, sizeof record), 0) << directory;
        }
    }
    SetCurrentDirectoryA(ProgramFolder().c_str());
}

TEST(PlugInSearchTest, InterleavedSearchesKeepTheirOwnDirectories) {
    TempFolder one, two;
    for (const char* name : {"a.dev", "b.dev"}) {
        ASSERT_FALSE(one.Add(name).empty());
        ASSERT_FALSE(two.Add(name).empty());
    }
    const std::vector<std::string> expectOne = Expected(one.Path(), "dev");
    const std::vector<std::string> expectTwo = Expected(two.Path(), "dev");
    ASSERT_EQ(expectOne.size(), 2u);
    ASSERT_EQ(expectTwo.size(), 2u);

    PlugInRecord first = Record(AUSRVC_PLUGIN_KIND_DEV), second = Record(AUSRVC_PLUGIN_KIND_DEV);
    ASSERT_EQ(AuSrvcFindPlugInEx(&first, one.Path().c_str()), AUSRVC_OK);
    EXPECT_EQ(first.path, expectOne[0]);
    ASSERT_EQ(AuSrvcFindPlugInEx(&second, two.Path().c_str()), AUSRVC_OK);
    EXPECT_EQ(second.path, expectTwo[0]);
    // Continuations pass no directory of their own that could help.
    ASSERT_EQ(AuSrvcFindPlugIn(&first), AUSRVC_OK);
    EXPECT_EQ(first.path, expectOne[1]);
    ASSERT_EQ(AuSrvcFindPlugInEx(&second, "C:\\elsewhere"), AUSRVC_OK);
    EXPECT_EQ(second.path, expectTwo[1]);
    EXPECT_EQ(AuSrvcFindPlugIn(&first), AUSRVC_FAILED);
    EXPECT_EQ(AuSrvcFindPlugIn(&second), AUSRVC_FAILED);
    EXPECT_EQ(AuSrvcFindPlugInClose(&first), 0);
    EXPECT_EQ(AuSrvcFindPlugInClose(&second), 0);
}

// The pattern (directory, "\*.", extension) must fit 259 characters. A directory that
// does not fails with the record's handle and path as they were, and nothing is written
// past the record or read past the 260th character of the directory.
TEST(PlugInSearchTest, OverlongDirectoryFailsInsideTheRecord) {
    SYSTEM_INFO info;
    GetSystemInfo(&info);
    const size_t page = info.dwPageSize;
    // The directory ends at a page that may not be read.
    char* pages = static_cast<char*>(VirtualAlloc(nullptr, 2 * page, MEM_COMMIT, PAGE_READWRITE));
    ASSERT_NE(pages, nullptr);
    DWORD old;
    ASSERT_TRUE(VirtualProtect(pages + page, page, PAGE_NOACCESS, &old));

    const struct {
        size_t length;
        bool terminated;
        bool fits;
    } cases[] = {
        {260, false, false},  // no terminator within 260 bytes
        {259, true, false},  {257, true, false}, {254, true, false},  // 254 + "\*.dev" is 260
        {253, true, true},                                            // 253 + "\*.dev" is 259
    };
    for (const auto& c : cases) {
        const size_t stored = c.length + (c.terminated ? 1 : 0);
        char* directory = pages + page - stored;
        std::memcpy(directory, "C:\\", 3);
        std::memset(directory + 3, 'x', c.length - 3);
        if (c.terminated) directory[c.length] = '\0';

        struct Guarded {
            PlugInRecord record;
            unsigned char guard[64];
        } g;
        std::memset(&g, 0xCC, sizeof g);
        std::strcpy(g.record.path, "kept");
        g.record.kind = AUSRVC_PLUGIN_KIND_DEV;
        const Guarded before = g;

        EXPECT_EQ(AuSrvcFindPlugInEx(&g.record, directory), AUSRVC_FAILED) << c.length;
        EXPECT_EQ(g.record.kind, 0);
        EXPECT_EQ(std::memcmp(g.guard, before.guard, sizeof g.guard), 0) << c.length;
        if (c.fits) {
            EXPECT_EQ(std::strlen(g.record.path), 259u);
            EXPECT_EQ(g.record.path, std::string(directory) + "\\*.dev");
            EXPECT_EQ(g.record.searchHandle, INVALID_HANDLE_VALUE);
        } else {
            EXPECT_EQ(std::memcmp(&g.record.reserved, &before.record.reserved,
                                  sizeof g.record - offsetof(PlugInRecord, reserved)),
                      0)
                << c.length;
        }
    }
    VirtualFree(pages, 0, MEM_RELEASE);
}

// An entry whose full path would not fit 259 characters is skipped; one that just fits
// is reported. A start that finds only such entries is a start that found nothing.
TEST(PlugInSearchTest, SkipsEntriesWhosePathIsTooLong) {
    TempFolder folder;
    const size_t room = 259 - folder.Path().size() - 1;  // characters left for a name
    ASSERT_GT(room, 10u);
    ASSERT_LT(room, 255u);
    const std::string fits = std::string(room - 4, 'f') + ".dev";
    const std::string tooLong = std::string(room - 3, 'g') + ".dev";
    ASSERT_FALSE(folder.Add("a.dev").empty());
    ASSERT_FALSE(folder.Add(fits).empty());
    ASSERT_FALSE(folder.Add(tooLong).empty());
    ASSERT_FALSE(folder.Add("z.dev").empty());

    std::vector<std::string> expected = Expected(folder.Path(), "dev");
    ASSERT_EQ(expected.size(), 4u);
    expected.erase(std::remove(expected.begin(), expected.end(), folder.Path() + "\\" + tooLong),
                   expected.end());
    ASSERT_EQ(expected.size(), 3u);
    PlugInRecord record = Record(AUSRVC_PLUGIN_KIND_DEV);
    EXPECT_EQ(Drain(record, folder.Path().c_str()), expected);
    EXPECT_EQ(AuSrvcFindPlugInClose(&record), 0);

    TempFolder lonely;
    const std::string only = std::string(259 - lonely.Path().size() - 4, 'g') + ".dev";
    ASSERT_FALSE(lonely.Add(only).empty());
    ASSERT_EQ(PlatformNames(lonely.Path() + "\\*.dev").size(), 1u);
    record = Record(AUSRVC_PLUGIN_KIND_DEV);
    EXPECT_EQ(AuSrvcFindPlugInEx(&record, lonely.Path().c_str()), AUSRVC_FAILED);
    EXPECT_EQ(record.path, lonely.Path() + "\\*.dev");
    EXPECT_EQ(record.searchHandle, INVALID_HANDLE_VALUE);
    EXPECT_EQ(AuSrvcFindPlugInClose(&record), -1);
}

TEST(PlugInSearchTest, NullRecordFails) {
    EXPECT_EQ(AuSrvcFindPlugInEx(nullptr, "C:\\"), AUSRVC_FAILED);
    EXPECT_EQ(AuSrvcFindPlugIn(nullptr), AUSRVC_FAILED);
    EXPECT_EQ(AuSrvcFindPlugInClose(nullptr), -1);
}

// A caller may keep the directory in the record's own path and hand that field over: the
// search copies it before writing the pattern there.
TEST(PlugInSearchTest, DirectoryHeldInTheRecordsOwnPath) {
    TempFolder folder;
    const std::string a = folder.Add("a.dev");
    ASSERT_FALSE(a.empty());
    PlugInRecord record = Record(AUSRVC_PLUGIN_KIND_DEV);
    ASSERT_LT(folder.Path().size(), sizeof record.path);
    std::memcpy(record.path, folder.Path().c_str(), folder.Path().size() + 1);
    ASSERT_EQ(AuSrvcFindPlugInEx(&record, record.path), AUSRVC_OK);
    EXPECT_EQ(std::string(record.path), a);
    // The continuation builds its path from the search's own copy too.
    EXPECT_EQ(AuSrvcFindPlugInEx(&record, record.path), AUSRVC_FAILED);
    EXPECT_EQ(std::string(record.path), a);
    EXPECT_EQ(AuSrvcFindPlugInClose(&record), 0);
}

namespace {

// Leaves a recognisable pattern in the stack below the caller's frame, where the next
// call's locals will lie.
#ifdef _MSC_VER
__declspec(noinline)
#else
__attribute__((noinline))
#endif
    void SoilStack() {
    volatile unsigned char soil[32768];
    for (size_t i = 0; i < sizeof soil; ++i) soil[i] = 0xEE;
}

// Bytes of `field` after its terminator.
std::vector<unsigned char> Tail(const char* field, size_t size) {
    const size_t length = strnlen(field, size);
    if (length >= size) return {};
    return std::vector<unsigned char>(field + length + 1, field + size);
}

}  // namespace

// Every byte the search writes into the record is the platform's answer or zero: nothing
// of the library's own stack reaches the caller, whatever the stack held before.
TEST(PlugInSearchTest, RecordCarriesNoStaleStackBytes) {
    TempFolder folder;
    ASSERT_FALSE(folder.Add("a.dev").empty());
    ASSERT_FALSE(folder.Add("longer-name-of-the-first-file-found-here.dev").empty());
    PlugInRecord record = Record(AUSRVC_PLUGIN_KIND_DEV);
    const std::vector<unsigned char> zeros(sizeof record.path, 0);
    for (int call = 0; call < 2; ++call) {
        SoilStack();
        ASSERT_EQ(AuSrvcFindPlugInEx(&record, folder.Path().c_str()), AUSRVC_OK) << call;
        std::vector<unsigned char> tail = Tail(record.path, sizeof record.path);
        EXPECT_EQ(tail, std::vector<unsigned char>(zeros.begin(), zeros.begin() + tail.size()))
            << "path of call " << call;
        tail = Tail(record.findData.cFileName, sizeof record.findData.cFileName);
        EXPECT_EQ(std::count(tail.begin(), tail.end(), 0xEE), 0) << "file name of call " << call;
        tail = Tail(record.findData.cAlternateFileName, sizeof record.findData.cAlternateFileName);
        EXPECT_EQ(std::count(tail.begin(), tail.end(), 0xEE), 0) << "short name of call " << call;
    }
    EXPECT_EQ(AuSrvcFindPlugInClose(&record), 0);
}
