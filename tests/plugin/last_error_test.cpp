// Where a plug-in call fails in the platform, GetLastError holds the platform's reason
// after the call: nothing the library does afterwards overwrites it.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <string>

#include "ausrvc.h"
#include "plugin_files.h"

using namespace plugin_test;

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

}  // namespace
