// Profile writers and data blocks. Writes are always plain, so no writer touches a file
// that carries the scramble marker: its readers would never see the plain entry. Writers
// of a named file refuse null or empty names and paths too long for the platform, and make
// a read-only file writable first; writers of the default profile do neither.
#include <cstdio>

#include "ausrvc.h"
#include "config/path_fit.h"
#include "config/profile_state.h"
#include "config/scrambled_profile.h"
#include "core/last_error.h"
#include "core/module_state.h"
#include "core/platform.h"

using namespace ausrvc;

namespace ausrvc {

// Removes the read-only attribute of an existing file and leaves every other one alone.
// A file that does not exist yet is left to the write that creates it.
void ClearReadOnlyAttribute(const char* file) noexcept {
    if (!file || !*file) return;
    DWORD attributes = platform::GetFileAttributesA(file);
    if (attributes == INVALID_FILE_ATTRIBUTES) return;
    DWORD cleared = attributes & ~static_cast<DWORD>(FILE_ATTRIBUTE_READONLY);
    // A failure shows, if at all, as a failed write.
    if (cleared != attributes) platform::SetFileAttributesA(file, cleared);
}

}  // namespace ausrvc

namespace {

bool Empty(const char* text) { return !text || !*text; }

// Why the entry of a named file is refused before the file is touched, or 0.
DWORD Refusal(const char* section, const char* key, const char* file) {
    if (Empty(section) || Empty(key) || Empty(file)) return AUSRVC_ERROR_INVALID_ARGUMENT;
    return ProfilePathFits(file) ? 0 : AUSRVC_ERROR_TOO_LONG;
}

// Why a write to `file` is refused, or 0; asks whether the file is scrambled last.
DWORD WriteRefusal(const char* section, const char* key, const char* file) {
    if (const DWORD refusal = Refusal(section, key, file)) return refusal;
    return IsScrambledProfile(file) ? AUSRVC_ERROR_NOT_SUPPORTED : 0;
}

// "%d": signed decimal, no leading zeros; 12 characters cover every 32-bit value.
struct IntText {
    explicit IntText(int32_t value) { std::snprintf(text, sizeof text, "%d", value); }
    char text[16];
};

}  // namespace

extern "C" int32_t AuSrvcWriteProfileString(const char* section, const char* key,
                                            const char* text) {
    if (IsScrambledProfile(ProfilePath)) return FailWith(AUSRVC_ERROR_NOT_SUPPORTED, 0);
    return platform::WritePrivateProfileStringA(section, key, text, ProfilePath);
}

extern "C" int32_t AuSrvcWriteProfileInt(const char* section, const char* key, int32_t value) {
    return AuSrvcWriteProfileString(section, key, IntText(value).text);
}

extern "C" int32_t AuSrvcWritePrivateProfileString(const char* section, const char* key,
                                                   const char* text, const char* file) {
    if (const DWORD refusal = WriteRefusal(section, key, file)) return FailWith(refusal, 0);
    ClearReadOnlyAttribute(file);
    return platform::WritePrivateProfileStringA(section, key, text, file);
}

extern "C" int32_t AuSrvcWritePrivateProfileInt(const char* section, const char* key, int32_t value,
                                                const char* file) {
    return AuSrvcWritePrivateProfileString(section, key, IntText(value).text, file);
}

extern "C" int32_t AuSrvcWritePrivateProfileStruct(const char* section, const char* key,
                                                   const void* data, uint32_t size,
                                                   const char* file) {
    if (const DWORD refusal = WriteRefusal(section, key, file)) return FailWith(refusal, 0);
    ClearReadOnlyAttribute(file);
    return platform::WritePrivateProfileStructA(section, key, const_cast<void*>(data), size, file);
}

extern "C" int32_t AuSrvcGetPrivateProfileStruct(const char* section, const char* key, void* data,
                                                 uint32_t size, const char* file) {
    if (const DWORD refusal = Refusal(section, key, file)) return FailWith(refusal, 0);
    // No place for the data: the platform would write through null.
    if (!data && size != 0) return FailWith(AUSRVC_ERROR_INVALID_ARGUMENT, 0);
    return platform::GetPrivateProfileStructA(section, key, data, size, file);
}
