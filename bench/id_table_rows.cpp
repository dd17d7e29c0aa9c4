// IdTable against std::unordered_map<uint32_t, uint64_t>: Insert into an empty table, Find
// of every key, Erase of every key, at 10, 1,000 and 100,000 entries. Keys look like
// thread identifiers: multiples of 4, close together, met in shuffled order.
#include <algorithm>
#include <cstdint>
#include <map>
#include <memory>
#include <random>
#include <unordered_map>
#include <vector>

#include "bench/portable_rows.h"
#include "core/id_table.h"

namespace bench {

namespace {

// Least operations and time per measurement, and operations per timed batch: small tables
// are built many at a time, few enough that the batch stays in the caches as a table's
// working set would.
constexpr size_t kOperations = 300000;
constexpr double kSeconds = 0.03;
constexpr size_t kBatchOperations = 4096;

enum class Phase { Insert, Find, Erase };

struct Keys {
    std::vector<uint32_t> insert, find, erase;  // the same keys, three orders
};

const Keys& KeysOf(size_t entries) {
    static std::map<size_t, Keys> cache;
    Keys& keys = cache[entries];
    if (keys.insert.empty()) {
        std::mt19937 random(static_cast<uint32_t>(entries));
        for (size_t i = 0; i < entries; ++i)
            keys.insert.push_back(0x1000u + 4u * static_cast<uint32_t>(i));
        std::shuffle(keys.insert.begin(), keys.insert.end(), random);
        keys.find = keys.insert;
        std::shuffle(keys.find.begin(), keys.find.end(), random);
        keys.erase = keys.insert;
        std::shuffle(keys.erase.begin(), keys.erase.end(), random);
    }
    return keys;
}

// The same three operations on both tables.
struct LibraryTable {
    ausrvc::IdTable table;
    bool Insert(uint32_t key, uint64_t value) { return table.Insert(key, value); }
    uint64_t Find(uint32_t key) const { return table.Find(key); }
    bool Erase(uint32_t key) { return table.Erase(key); }
};

struct StandardTable {
    std::unordered_map<uint32_t, uint64_t> table;
    bool Insert(uint32_t key, uint64_t value) { return table.emplace(key, value).second; }
    uint64_t Find(uint32_t key) const {
        auto it = table.find(key);
        return it == table.end() ? 0 : it->second;
    }
    bool Erase(uint32_t key) { return table.erase(key) != 0; }
};

// Times one phase over batches of fresh tables, filled untimed when Insert is not the
// phase, until kOperations operations and kSeconds are timed. Finds make several passes
// over each batch, since they leave it as it is. Nanoseconds per operation, or kFailed
// when a result is wrong.
template <typename Table>
double PhaseCost(Phase phase, size_t entries) {
    constexpr int kFindPasses = 16;
    const Keys& keys = KeysOf(entries);
    const size_t batch = kBatchOperations / entries ? kBatchOperations / entries : 1;
    uint64_t expected = 0;
    for (uint32_t key : keys.insert) expected += uint64_t{key} << 8;
    bool ok = true;
    double elapsed = 0;
    size_t timed = 0;
    while (timed < kOperations || elapsed < kSeconds) {
        std::vector<std::unique_ptr<Table>> tables;
        for (size_t t = 0; t < batch; ++t) tables.emplace_back(new Table);
        double start = Now();
        for (auto& table : tables) {
            for (uint32_t key : keys.insert) ok &= table->Insert(key, uint64_t{key} << 8);
        }
        if (phase == Phase::Insert) {
            elapsed += Now() - start;
            timed += batch * entries;
        }
        if (phase == Phase::Find) {
            uint64_t sum = 0;
            start = Now();
            for (int pass = 0; pass < kFindPasses; ++pass) {
                for (auto& table : tables) {
                    for (uint32_t key : keys.find) sum += table->Find(key);
                }
            }
            elapsed += Now() - start;
            timed += kFindPasses * batch * entries;
            ok &= sum == expected * batch * kFindPasses;
        }
        start = Now();
        for (auto& table : tables) {
            for (uint32_t key : keys.erase) ok &= table->Erase(key);
        }
        if (phase == Phase::Erase) {
            elapsed += Now() - start;
            timed += batch * entries;
        }
    }
    return ok ? elapsed * 1e9 / static_cast<double>(timed) : kFailed;
}

template <Phase phase>
double AgainstStandard(Side side, int entries) {
    return side == Side::Library ? PhaseCost<LibraryTable>(phase, entries)
                                 : PhaseCost<StandardTable>(phase, entries);
}

// Find at `entries` against Find at 10 entries, both on IdTable.
double FindGrowth(Side side, int entries) {
    return PhaseCost<LibraryTable>(Phase::Find, side == Side::Library ? entries : 10);
}

// The memory a Find at `entries` touches, without the table: one 16-byte slot read, at the
// same hashed positions, from storage of IdTable's size at that many entries (the least
// power of two from 16 up that is at least twice the entries). How much the caches alone
// make a lookup in a bigger table cost.
double SlotRead(Side side, int entries) {
    struct Slot {
        uint32_t key;
        uint64_t value;
    };
    const size_t n = side == Side::Library ? static_cast<size_t>(entries) : 10;
    size_t capacity = 16;
    unsigned bits = 4;
    while (capacity < 2 * n) {
        capacity *= 2;
        ++bits;
    }
    std::vector<Slot> slots(capacity, Slot{1, 1});
    const Keys& keys = KeysOf(n);
    const size_t batch = kBatchOperations / n ? kBatchOperations / n : 1;
    uint64_t sum = 0;
    size_t timed = 0;
    const double start = Now();
    while (timed < kOperations || Now() - start < kSeconds) {
        for (size_t t = 0; t < batch; ++t) {
            for (uint32_t key : keys.find)
                sum += slots[((key * 0x9E3779B1u) >> (32 - bits)) & (capacity - 1)].value;
        }
        timed += batch * n;
    }
    const double elapsed = Now() - start;
    Consume(&sum);
    return sum == timed ? elapsed * 1e9 / static_cast<double>(timed) : kFailed;
}

// How many times Find at `entries` costs Find at 10 entries, against how many times the
// bare slot read grows over the same sizes: each growth from two measurements side by
// side. The table's logic must not make a lookup in a big table grow beyond what its
// memory does.
double FindGrowthAgainstSlotRead(Side side, int entries) {
    const double big = side == Side::Library ? FindGrowth(Side::Library, entries)
                                             : SlotRead(Side::Library, entries);
    const double small = side == Side::Library ? FindGrowth(Side::Baseline, entries)
                                               : SlotRead(Side::Baseline, entries);
    return big > 0 && small > 0 ? big / small : kFailed;
}

constexpr Goal kAsFast{Goal::SpeedAtLeast, 1.0};
// A ratio of four measurements: more repetitions keep its median steady.
constexpr int kGrowthRepetitions = 31;
constexpr Goal kInformation{Goal::None, 0};
constexpr const char kStandard[] = "std::unordered_map";

}  // namespace

std::vector<Row> IdTableRows() {
    return {
        {"IdTable Insert, 10 entries", "ns/op", kStandard, AgainstStandard<Phase::Insert>, 10,
         kAsFast},
        {"IdTable Insert, 1,000 entries", "ns/op", kStandard, AgainstStandard<Phase::Insert>, 1000,
         kAsFast},
        {"IdTable Insert, 100,000 entries", "ns/op", kStandard, AgainstStandard<Phase::Insert>,
         100000, kAsFast},
        {"IdTable Find, 10 entries", "ns/op", kStandard, AgainstStandard<Phase::Find>, 10, kAsFast},
        {"IdTable Find, 1,000 entries", "ns/op", kStandard, AgainstStandard<Phase::Find>, 1000,
         kAsFast},
        {"IdTable Find, 100,000 entries", "ns/op", kStandard, AgainstStandard<Phase::Find>, 100000,
         kAsFast},
        {"IdTable Erase, 10 entries", "ns/op", kStandard, AgainstStandard<Phase::Erase>, 10,
         kAsFast},
        {"IdTable Erase, 1,000 entries", "ns/op", kStandard, AgainstStandard<Phase::Erase>, 1000,
         kAsFast},
        {"IdTable Erase, 100,000 entries", "ns/op", kStandard, AgainstStandard<Phase::Erase>,
         100000, kAsFast},
        {"IdTable Find, 100,000 against 10 entries", "ns/op", "IdTable Find at 10 entries",
         FindGrowth, 100000, kInformation},
        {"slot read, IdTable storage of 100,000 against 10", "ns/op", "the same at 10 entries",
         SlotRead, 100000, kInformation},
        {"IdTable Find growth, 100,000 against 10 entries",
         "times",
         "slot read growth, beside it",
         FindGrowthAgainstSlotRead,
         100000,
         {Goal::CostAtMost, 1.25},
         kGrowthRepetitions},
    };
}

}  // namespace bench
