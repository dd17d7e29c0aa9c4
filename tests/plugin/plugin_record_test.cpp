// The plug-in record is an interface format: the same byte layout for C and C++ callers.
#include <gtest/gtest.h>

#include <cstddef>

#include "ausrvc.h"

// Defined on the C side; its seven values must follow the order of the fields table below, because
// the loop pairs them by index.
extern "C" const size_t kPlugInRecordLayoutC[7];

TEST(PlugInRecordTest, LayoutIsTheSameInCAndCpp) {
    struct Field {
        const char* name;
        size_t cpp;
        size_t offset;
    };
    const Field fields[] = {
        {"kind", offsetof(PlugInRecord, kind), 0},
        {"slot", offsetof(PlugInRecord, slot), 8},
        {"searchHandle", offsetof(PlugInRecord, searchHandle), 16},
        {"path", offsetof(PlugInRecord, path), 24},
        {"findData", offsetof(PlugInRecord, findData), 284},
        {"findData.cFileName", offsetof(PlugInRecord, findData.cFileName), 328},
        {"size", sizeof(PlugInRecord), 604},
    };
    for (size_t i = 0; i < sizeof fields / sizeof fields[0]; ++i) {
        EXPECT_EQ(fields[i].cpp, fields[i].offset) << fields[i].name;
        EXPECT_EQ(kPlugInRecordLayoutC[i], fields[i].offset) << fields[i].name << " in C";
    }
    // These sizes close the layout without gaps: 24 + 260 = 284 for findData, and 284 + 320 = 604
    // for the whole record, so no padding follows at the end.
    EXPECT_EQ(sizeof(PlugInRecord{}.path), 260u);
    EXPECT_EQ(sizeof(WIN32_FIND_DATAA), 320u);
}
