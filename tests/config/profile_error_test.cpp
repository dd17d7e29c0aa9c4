// Why a profile, registry or version call failed: where the platform failed it,
// GetLastError holds the platform's reason after the call (nothing the library does
// afterwards overwrites it); where the library refused it, the code of the cause that
// ausrvc.h lists.
#include <gtest/gtest.h>

#include <string>

#include "ausrvc.h"
#include "support/error_rows.h"
#include "support/files.h"
#include "support/profile_fixture.h"

using testing_support::ExpectErrors;
using testing_support::Failed;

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

class ProfileRefusalTest : public ProfileFixture {};

TEST_F(ProfileRefusalTest, RefusalsSayWhy) {
    const std::string scrambled = WriteScrambled("scrambled.ini", {{"S", "K", "v"}});
    const std::string plain = File("plain.ini");
    WritePlain(plain, {{"S", "K", "v"}});
    const std::string tooLong = File(std::string(300, 'p'));
    const std::string longName(300, 'n');
    const uint32_t data = 7;
    ExpectErrors({
        {"AuSrvcPrivateIntializeProfile", "null file name", AUSRVC_ERROR_INVALID_ARGUMENT,
         [] {
             char path[MAX_PATH];
             return Failed(AuSrvcPrivateIntializeProfile(nullptr, path) == 0);
         }},
        {"AuSrvcPrivateIntializeProfile", "null path", AUSRVC_ERROR_INVALID_ARGUMENT,
         [] { return Failed(AuSrvcPrivateIntializeProfile("dev.ini", nullptr) == 0); }},
        {"AuSrvcPrivateIntializeProfile", "a result that would not fit", AUSRVC_ERROR_TOO_LONG,
         [&longName] {
             char path[MAX_PATH];
             return Failed(AuSrvcPrivateIntializeProfile(longName.c_str(), path) == 0);
         }},
        {"AuSrvcWritePrivateProfileString", "null section", AUSRVC_ERROR_INVALID_ARGUMENT,
         [&plain] {
             return Failed(AuSrvcWritePrivateProfileString(nullptr, "K", "v", plain.c_str()) == 0);
         }},
        {"AuSrvcWritePrivateProfileInt", "an empty key", AUSRVC_ERROR_INVALID_ARGUMENT,
         [&plain] { return Failed(AuSrvcWritePrivateProfileInt("S", "", 1, plain.c_str()) == 0); }},
        {"AuSrvcWritePrivateProfileStruct", "an empty file name", AUSRVC_ERROR_INVALID_ARGUMENT,
         [&data] {
             return Failed(AuSrvcWritePrivateProfileStruct("S", "K", &data, sizeof data, "") == 0);
         }},
        {"AuSrvcWritePrivateProfileString", "a path of 300 characters", AUSRVC_ERROR_TOO_LONG,
         [&tooLong] {
             return Failed(AuSrvcWritePrivateProfileString("S", "K", "v", tooLong.c_str()) == 0);
         }},
        {"AuSrvcWritePrivateProfileString", "a scrambled file", AUSRVC_ERROR_NOT_SUPPORTED,
         [&scrambled] {
             return Failed(AuSrvcWritePrivateProfileString("S", "K", "w", scrambled.c_str()) == 0);
         }},
        {"AuSrvcWritePrivateProfileStruct", "a scrambled file", AUSRVC_ERROR_NOT_SUPPORTED,
         [&scrambled, &data] {
             return Failed(AuSrvcWritePrivateProfileStruct("S", "D", &data, sizeof data,
                                                           scrambled.c_str()) == 0);
         }},
        {"AuSrvcGetPrivateProfileStruct", "null data with a size", AUSRVC_ERROR_INVALID_ARGUMENT,
         [&plain] {
             return Failed(AuSrvcGetPrivateProfileStruct("S", "D", nullptr, 4, plain.c_str()) == 0);
         }},
        {"AuSrvcGetPrivateProfileStruct", "a path of 300 characters", AUSRVC_ERROR_TOO_LONG,
         [&tooLong] {
             uint32_t back = 0;
             return Failed(
                 AuSrvcGetPrivateProfileStruct("S", "D", &back, sizeof back, tooLong.c_str()) == 0);
         }},
    });
    // The default profile, scrambled.
    const std::string defaultProfile = UseDefaultProfileHere();
    WriteScrambled("auvdc.dat", {{"S", "K", "v"}});
    ExpectErrors({
        {"AuSrvcWriteProfileString", "a scrambled default profile", AUSRVC_ERROR_NOT_SUPPORTED,
         [] { return Failed(AuSrvcWriteProfileString("S", "K", "w") == 0); }},
        {"AuSrvcWriteProfileInt", "a scrambled default profile", AUSRVC_ERROR_NOT_SUPPORTED,
         [] { return Failed(AuSrvcWriteProfileInt("S", "N", 1) == 0); }},
    });
}

// The readers return a value, never a failure: what they refuse themselves (a path too
// long for the platform, a numbered name too long) gives the default and sets no error.
TEST_F(ProfileRefusalTest, ReadersSetNoErrorOfTheirOwn) {
    const std::string tooLong = File(std::string(300, 'p'));
    const std::string longPrefix(70, 'x');
    SetLastError(testing_support::kUntouched);
    EXPECT_EQ(AuSrvcGetPrivateProfileInt("S", "K", 9, tooLong.c_str()), 9);
    EXPECT_EQ(GetLastError(), testing_support::kUntouched);
    char text[8];
    EXPECT_EQ(AuSrvcGetPrivateProfileStringCf("S", longPrefix.c_str(), 1, "d", text, sizeof text,
                                              File("x.ini").c_str()),
              1u);
    EXPECT_EQ(GetLastError(), testing_support::kUntouched);
}

// The registry returns its reason rather than setting it: it is kept as the last error.
TEST(RegistryErrorTest, RefusalsSayWhy) {
    const std::string missing =
        "Software\\ausrvc-no-such-key-" + std::to_string(GetCurrentProcessId());
    ExpectErrors({
        {"AuSrvcRegOpenKey", "null result address", AUSRVC_ERROR_INVALID_ARGUMENT,
         [] {
             return Failed(AuSrvcRegOpenKey(HKEY_CURRENT_USER, "Software", 0, KEY_READ, nullptr) ==
                           AUSRVC_FAILED);
         }},
        {"AuSrvcRegOpenKey", "no such key: the registry's code", ERROR_FILE_NOT_FOUND,
         [&missing] {
             HKEY key = nullptr;
             return Failed(AuSrvcRegOpenKey(HKEY_CURRENT_USER, missing.c_str(), 0, KEY_READ,
                                            &key) == AUSRVC_FAILED);
         }},
        {"AuSrvcRegQueryValue", "no such value: the registry's code", ERROR_FILE_NOT_FOUND,
         [] {
             DWORD type = 0, size = 0;
             return Failed(AuSrvcRegQueryValue(HKEY_CURRENT_USER, "ausrvc-no-such-value", nullptr,
                                               &type, nullptr, &size) == AUSRVC_FAILED);
         }},
        {"AuSrvcRegCloseKey", "no such key handle: the registry's code", ERROR_INVALID_HANDLE,
         [] {
             return Failed(AuSrvcRegCloseKey(reinterpret_cast<HKEY>(uintptr_t{0x1234})) ==
                           AUSRVC_FAILED);
         }},
        {"AuSrvcGetRegValue", "no such key: the registry's code", ERROR_FILE_NOT_FOUND,
         [&missing] {
             DWORD type = 0, size = 0;
             return Failed(AuSrvcGetRegValue(HKEY_CURRENT_USER, missing.c_str(), "V", &type,
                                             nullptr, &size) == AUSRVC_FAILED);
         }},
        {"AuSrvcGetRegValue", "no such value: the registry's code", ERROR_FILE_NOT_FOUND,
         [] {
             DWORD type = 0, size = 0;
             return Failed(AuSrvcGetRegValue(HKEY_CURRENT_USER, "Software", "ausrvc-no-such-value",
                                             &type, nullptr, &size) == AUSRVC_FAILED);
         }},
        {"AuSrvcGetOsVersion", "a null address", AUSRVC_ERROR_INVALID_ARGUMENT,
         [] {
             DWORD id = 0, major = 0;
             return Failed(AuSrvcGetOsVersion(&id, &major, nullptr) == AUSRVC_FAILED);
         }},
    });
}

}  // namespace
