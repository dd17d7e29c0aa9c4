// Why a plug-in call failed: where the platform failed it, GetLastError holds the
// platform's reason after the call (nothing the library does afterwards overwrites it);
// where the library refused it, the code of the cause that ausrvc.h lists.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <string>

#include "ausrvc.h"
#include "plugin_files.h"
#include "support/error_rows.h"

using namespace plugin_test;
using testing_support::ExpectErrors;
using testing_support::Failed;

namespace {

// A failed load leaves the loader's reason.
TEST(PlugInErrorTest, FailedLoadLeavesTheLoadersReason) {
    TempFolder folder;
    const std::string text = folder.Path() + "\\text.dev";
    ASSERT_TRUE(std::ofstream(text) << "not a module");

    const struct {
        const char* what;
        std::string path;
        DWORD error;
    } cases[] = {
        {"missing file", folder.Path() + "\\missing.dev", ERROR_MOD_NOT_FOUND},
        {"not a module", text, ERROR_BAD_EXE_FORMAT},
    };
    for (const auto& c : cases) {
        PlugInRecord record = Record(0);
        std::strcpy(record.path, c.path.c_str());
        SetLastError(0);
        EXPECT_EQ(AuSrvcLoadPlugIn(&record, 0, nullptr, nullptr), AUSRVC_FAILED) << c.what;
        EXPECT_EQ(GetLastError(), c.error) << c.what;
    }
}

// A search that finds nothing, or nothing more, leaves the file search's reason.
TEST(PlugInErrorTest, FruitlessSearchLeavesTheSearchReason) {
    TempFolder folder;
    ASSERT_FALSE(folder.Add("one.dev").empty());

    PlugInRecord empty = Record(AUSRVC_PLUGIN_KIND_JOB);
    SetLastError(0);
    EXPECT_EQ(AuSrvcFindPlugInEx(&empty, folder.Path().c_str()), AUSRVC_FAILED);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND)) << "no match";

    PlugInRecord missing = Record(AUSRVC_PLUGIN_KIND_DEV);
    const std::string gone = folder.Path() + "\\gone";
    SetLastError(0);
    EXPECT_EQ(AuSrvcFindPlugInEx(&missing, gone.c_str()), AUSRVC_FAILED);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PATH_NOT_FOUND)) << "no such folder";

    PlugInRecord one = Record(AUSRVC_PLUGIN_KIND_DEV);
    ASSERT_EQ(AuSrvcFindPlugInEx(&one, folder.Path().c_str()), AUSRVC_OK);
    SetLastError(0);
    EXPECT_EQ(AuSrvcFindPlugInEx(&one, nullptr), AUSRVC_FAILED);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NO_MORE_FILES)) << "end of the search";
    EXPECT_EQ(AuSrvcFindPlugInClose(&one), 0);
}

// A record that holds no open search: never started, or closed.
PlugInRecord Closed() {
    PlugInRecord record = Record(0);
    record.searchHandle = INVALID_HANDLE_VALUE;
    return record;
}

TEST(PlugInErrorTest, RefusalsSayWhy) {
    const std::string longDirectory = "C:\\" + std::string(300, 'd');
    ExpectErrors({
        {"AuSrvcFindPlugInEx", "null record", AUSRVC_ERROR_INVALID_ARGUMENT,
         [] { return Failed(AuSrvcFindPlugInEx(nullptr, "C:\\") == AUSRVC_FAILED); }},
        {"AuSrvcFindPlugIn", "null record", AUSRVC_ERROR_INVALID_ARGUMENT,
         [] { return Failed(AuSrvcFindPlugIn(nullptr) == AUSRVC_FAILED); }},
        {"AuSrvcFindPlugInEx", "a kind not listed", AUSRVC_ERROR_INVALID_ARGUMENT,
         [] {
             PlugInRecord record = Record(7);
             return Failed(AuSrvcFindPlugInEx(&record, "C:\\") == AUSRVC_FAILED);
         }},
        {"AuSrvcFindPlugInEx", "a directory of 300 characters", AUSRVC_ERROR_TOO_LONG,
         [&longDirectory] {
             PlugInRecord record = Record(AUSRVC_PLUGIN_KIND_DEV);
             return Failed(AuSrvcFindPlugInEx(&record, longDirectory.c_str()) == AUSRVC_FAILED);
         }},
        {"AuSrvcFindPlugIn", "a record without an open search", AUSRVC_ERROR_INVALID_HANDLE,
         [] {
             PlugInRecord record = Closed();
             return Failed(AuSrvcFindPlugIn(&record) == AUSRVC_FAILED);
         }},
        {"AuSrvcFindPlugInClose", "null record", AUSRVC_ERROR_INVALID_ARGUMENT,
         [] { return Failed(AuSrvcFindPlugInClose(nullptr) == -1); }},
        {"AuSrvcFindPlugInClose", "a record without an open search", AUSRVC_ERROR_INVALID_HANDLE,
         [] {
             PlugInRecord record = Closed();
             return Failed(AuSrvcFindPlugInClose(&record) == -1);
         }},
        {"AuSrvcLoadPlugIn", "null record", AUSRVC_ERROR_INVALID_ARGUMENT,
         [] { return Failed(AuSrvcLoadPlugIn(nullptr, 0, nullptr, nullptr) == AUSRVC_FAILED); }},
        {"AuSrvcLoadPlugIn", "a count without the arrays", AUSRVC_ERROR_INVALID_ARGUMENT,
         [] {
             PlugInRecord record = Record(0);
             return Failed(AuSrvcLoadPlugIn(&record, 1, nullptr, nullptr) == AUSRVC_FAILED);
         }},
        {"AuSrvcLoadPlugIn", "a path without its terminator", AUSRVC_ERROR_TOO_LONG,
         [] {
             PlugInRecord record = Record(0);
             std::memset(record.path, 'p', sizeof record.path);
             return Failed(AuSrvcLoadPlugIn(&record, 0, nullptr, nullptr) == AUSRVC_FAILED);
         }},
        {"AuSrvcFreePlugIn", "slot 0", AUSRVC_ERROR_INVALID_ARGUMENT,
         [] { return Failed(AuSrvcFreePlugIn(0) == AUSRVC_FAILED); }},
        {"AuSrvcFreePlugIn", "slot 256", AUSRVC_ERROR_INVALID_ARGUMENT,
         [] { return Failed(AuSrvcFreePlugIn(256) == AUSRVC_FAILED); }},
        {"AuSrvcFreePlugIn", "an empty slot", AUSRVC_ERROR_INVALID_HANDLE,
         [] { return Failed(AuSrvcFreePlugIn(5) == AUSRVC_FAILED); }},
    });
}

// All 255 slots taken: the load succeeds without a slot, and that one success tells why.
TEST(PlugInErrorTest, LoadWithoutASlotTellsWhy) {
    const std::string path = ProgramFolder() + "\\" + kFullPlugIn;
    auto load = [&path] {
        PlugInRecord record = Record(0);
        std::strcpy(record.path, path.c_str());
        EXPECT_EQ(AuSrvcLoadPlugIn(&record, 0, nullptr, nullptr), AUSRVC_OK);
        return record.slot;
    };
    for (int64_t slot = 1; slot <= 255; ++slot) ASSERT_EQ(load(), slot);
    EXPECT_EQ(load(), 0);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(AUSRVC_ERROR_NO_SLOT));
    FreeLibrary(GetModuleHandleA(path.c_str()));  // the slotless load
    for (int64_t slot = 1; slot <= 255; ++slot) EXPECT_EQ(AuSrvcFreePlugIn(slot), AUSRVC_OK);
}

}  // namespace
