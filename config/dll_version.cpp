// The DLL's own version. The header's numbers are the project's (cmake/AusrvcVersion.cmake
// checks them at every configure), and so are those of the version resource.
#include "ausrvc.h"

static_assert(AUSRVC_VERSION_MINOR < 0x100 && AUSRVC_VERSION_PATCH < 0x100 &&
                  AUSRVC_VERSION_MAJOR < 0x10000,
              "each version number fits its field of AuSrvcGetVersion");

extern "C" uint32_t AuSrvcGetVersion(void) { return AUSRVC_VERSION_NUMBER; }
