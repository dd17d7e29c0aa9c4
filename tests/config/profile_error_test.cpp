// Where a profile write fails in the platform, GetLastError holds the platform's reason
// after the call: nothing the library does afterwards overwrites it.
#include <gtest/gtest.h>

#include <string>

#include "ausrvc.h"
#include "support/files.h"

namespace {

// A profile write the platform refuses leaves its reason.
TEST(ProfileErrorTest, RefusedProfileWriteLeavesThePlatformsReason) {
    testing_support::TempDir folder;
    ASSERT_FALSE(folder.Path().empty());
    const std::string file = folder.File("gone\\device.ini");
    SetLastError(0);
    EXPECT_EQ(AuSrvcWritePrivateProfileString("Device", "Model", "x", file.c_str()), 0);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PATH_NOT_FOUND));
    SetLastError(0);
    EXPECT_EQ(AuSrvcWritePrivateProfileInt("Device", "Trays", 2, file.c_str()), 0);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PATH_NOT_FOUND));
    const uint32_t data = 7;
    SetLastError(0);
    EXPECT_EQ(AuSrvcWritePrivateProfileStruct("Device", "Block", &data, sizeof data, file.c_str()),
              0);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PATH_NOT_FOUND));
}

}  // namespace
