// IdTable against std::unordered_map under a random stream of Insert/Find/Erase (and an
// occasional Clear, after which the table must work from empty storage again).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <unordered_map>

#include "core/id_table.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    ausrvc::IdTable table;
    std::unordered_map<uint32_t, uint64_t> ref;
    // Each operation: 1 byte kind, 2 bytes key, 1 byte value. Keys mostly come from a small
    // space, which forces collisions and long probe runs; with the kind's high bit set the
    // key is spread over all 32 bits instead, as thread identifiers are.
    for (size_t i = 0; i + 4 <= size; i += 4) {
        const uint8_t op = data[i];
        const uint32_t raw = static_cast<uint32_t>(data[i + 1] | (data[i + 2] << 8));
        const uint32_t key = (op & 0x80) ? raw * 0x01000193u : raw & 0x3FF;
        const uint64_t value = data[i + 3] * 0x0101010101010101ull;
        if ((op & 0x7F) == 0x7F) {
            table.Clear();
            ref.clear();
        } else {
            switch (op % 3) {
                case 0: {
                    const bool expected = key != 0 && value != 0 && ref.count(key) == 0;
                    if (table.Insert(key, value) != expected) std::abort();
                    if (expected) ref[key] = value;
                    break;
                }
                case 1: {
                    const auto it = ref.find(key);
                    if (table.Find(key) != (it == ref.end() ? 0 : it->second)) std::abort();
                    break;
                }
                default:
                    if (table.Erase(key) != (ref.erase(key) == 1)) std::abort();
            }
        }
        if (table.Size() != ref.size()) std::abort();
    }
    for (const auto& [key, value] : ref) {
        if (table.Find(key) != value) std::abort();
    }
    return 0;
}
