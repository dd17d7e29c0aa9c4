// Registry queries: the platform's functions with the result turned into a result code.
#include "ausrvc.h"
#include "core/platform.h"

namespace {

int32_t Result(LONG status) { return status == ERROR_SUCCESS ? AUSRVC_OK : AUSRVC_FAILED; }

}  // namespace

extern "C" int32_t AuSrvcRegOpenKey(HKEY key, const char* subkey, DWORD options, REGSAM access,
                                    HKEY* result) {
    // The platform writes the opened key through result unchecked.
    if (!result) return AUSRVC_FAILED;
    // On success the caller owns the opened key and must release it with AuSrvcRegCloseKey.
    return Result(ausrvc::platform::RegOpenKeyExA(key, subkey, options, access, result));
}

// size carries the buffer's capacity in and the byte count out. A buffer that is too small gives
// AUSRVC_FAILED just as a missing value does, since the platform's status is reduced to two codes.
extern "C" int32_t AuSrvcRegQueryValue(HKEY key, const char* valueName, DWORD* reserved,
                                       DWORD* type, BYTE* data, DWORD* size) {
    return Result(ausrvc::platform::RegQueryValueExA(key, valueName, reserved, type, data, size));
}

extern "C" int32_t AuSrvcRegCloseKey(HKEY key) {
    return Result(ausrvc::platform::RegCloseKey(key));
}

extern "C" int32_t AuSrvcGetRegValue(HKEY key, const char* subkey, const char* valueName,
                                     DWORD* type, BYTE* data, DWORD* size) {
    HKEY opened = nullptr;
    if (ausrvc::platform::RegOpenKeyExA(key, subkey, 0, KEY_READ, &opened) != ERROR_SUCCESS) {
        return AUSRVC_FAILED;
    }
    LONG status = ausrvc::platform::RegQueryValueExA(opened, valueName, nullptr, type, data, size);
    // The key is closed before the query's status is examined, so a failed query does not leak the
    // handle. The close's own result is dropped: the caller learns only about the query.
    ausrvc::platform::RegCloseKey(opened);
    return Result(status);
}
