// The context registries (ContextWindows, InstanceContexts, ContextWorkers): IdTables whose
// every change, made under ContextLock, advances one generation for all of them, so that a
// lookup remembered together with the generation it was made at is known to be what a
// lookup under the lock would give, for as long as the generation stays the same.
#ifndef AUSRVC_CORE_REGISTRY_H
#define AUSRVC_CORE_REGISTRY_H

#include <atomic>
#include <cstdint>

#include "core/id_table.h"

namespace ausrvc {

// Starts at 1: a lookup never made carries generation 0.
extern std::atomic<uint64_t> RegistryGeneration;

class RegistryTable : public IdTable {
public:
    bool Insert(uint32_t key, uint64_t value) noexcept {
        const bool inserted = IdTable::Insert(key, value);
        if (inserted) Changed();
        return inserted;
    }
    bool Erase(uint32_t key) noexcept {
        const bool erased = IdTable::Erase(key);
        if (erased) Changed();
        return erased;
    }
    template <class Rewrite>
    void RewriteValues(Rewrite&& rewrite) noexcept {
        IdTable::RewriteValues(rewrite);
        Changed();
    }
    void Clear() noexcept {
        IdTable::Clear();
        Changed();
    }

private:
    static void Changed() noexcept { RegistryGeneration.fetch_add(1, std::memory_order_release); }
};

}  // namespace ausrvc

#endif
