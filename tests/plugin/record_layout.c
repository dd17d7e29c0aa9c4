/* The record's layout as a C compiler sees it (the header's checks run here in C too). */
#include "ausrvc.h"

const size_t kPlugInRecordLayoutC[] = {
    offsetof(PlugInRecord, kind),
    offsetof(PlugInRecord, slot),
    offsetof(PlugInRecord, searchHandle),
    offsetof(PlugInRecord, path),
    offsetof(PlugInRecord, findData),
    offsetof(PlugInRecord, findData.cFileName),
    sizeof(PlugInRecord),
};
