// IdTable against std::unordered_map under a random stream of Insert/Find/Erase.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <unordered_map>

#include "core/id_table.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    ausrvc::IdTable table;
    std::unordered_map<uint32_t, uint64_t> ref;
    // Each operation: 1 byte kind, 2 bytes key (a small key space forces collisions),
    // 1 byte value.
    for (size_t i = 0; i + 4 <= size; i += 4) {
        uint32_t key = static_cast<uint32_t>(data[i + 1] | (data[i + 2] << 8)) & 0x3FF;
        uint64_t value = data[i + 3] * 0x0101010101010101ull;
        switch (data[i] % 3) {
            case 0: {
                bool expected = key != 0 && value != 0 && ref.count(key) == 0;
                if (table.Insert(key, value) != expected) std::abort();
                if (expected) ref[key] = value;
                break;
            }
            case 1: {
                auto it = ref.find(key);
                if (table.Find(key) != (it == ref.end() ? 0 : it->second)) std::abort();
                break;
            }
            default:
                if (table.Erase(key) != (ref.erase(key) == 1)) std::abort();
        }
        if (table.Size() != ref.size()) std::abort();
    }
    for (const auto& [key, value] : ref) {
        if (table.Find(key) != value) std::abort();
    }
    return 0;
}
