// The operating system's version numbers.
#include "ausrvc.h"
#include "core/last_error.h"
#include "core/platform.h"

extern "C" int32_t AuSrvcGetOsVersion(DWORD* platformId, DWORD* majorVersion, DWORD* minorVersion) {
    if (!platformId || !majorVersion || !minorVersion) {
        return ausrvc::FailWith(AUSRVC_ERROR_INVALID_ARGUMENT);
    }
    *platformId = 0;
    *majorVersion = 0;
    *minorVersion = 0;

    OSVERSIONINFOA info = {};
    info.dwOSVersionInfoSize = sizeof info;
#ifdef _MSC_VER
#pragma warning(suppress : 4996)  // deprecated, but it is the query callers ask for
#endif
    if (!ausrvc::platform::GetVersionExA(&info)) return AUSRVC_FAILED;  // the platform's reason
    *platformId = info.dwPlatformId;
    *majorVersion = info.dwMajorVersion;
    *minorVersion = info.dwMinorVersion;
    return AUSRVC_OK;
}
