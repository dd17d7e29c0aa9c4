/*
 * A hash table of addresses with a linked chain per bucket. Find gives the link that leads to a
 * node, or the null link at the chain's end; the other methods test it or unlink through it. New
 * nodes go to the head of their chain.
 */
#include "sys/block_set.h"

#include <new>

namespace ausrvc {

BlockSet::~BlockSet() {
    for (Node*& head : buckets_) {
        while (head) {
            Node* next = head->next;
            delete head;
            head = next;
        }
    }
}

size_t BlockSet::Bucket(const void* block) noexcept {
    // Blocks are aligned: the low bits carry nothing.
    const uint64_t v = reinterpret_cast<uintptr_t>(block) >> 4;
    // The shift leaves the top 10 bits of the product, 0 to 1023, so with more than 1024 buckets
    // the extra ones would stay empty.
    return static_cast<size_t>((v * 0x9E3779B97F4A7C15ull) >> 54) % kBuckets;
}

BlockSet::Node** BlockSet::Find(const void* block) noexcept {
    Node** link = &buckets_[Bucket(block)];
    while (*link && (*link)->block != block) link = &(*link)->next;
    return link;
}

bool BlockSet::Insert(const void* block) noexcept {
    if (!block || *Find(block)) return false;
    Node* node = new (std::nothrow) Node{block, nullptr};
    if (!node) return false;
    Node*& head = buckets_[Bucket(block)];
    node->next = head;
    head = node;
    ++size_;
    return true;
}

bool BlockSet::Contains(const void* block) const noexcept {
    return block && *const_cast<BlockSet*>(this)->Find(block) != nullptr;
}

bool BlockSet::Erase(const void* block) noexcept {
    if (!block) return false;
    Node** link = Find(block);
    Node* node = *link;
    if (!node) return false;
    *link = node->next;
    delete node;
    --size_;
    return true;
}

bool BlockSet::Replace(const void* from, const void* to) noexcept {
    if (!from || !to) return false;
    if (from == to) return *Find(from) != nullptr;
    if (*Find(to)) return false;
    Node** link = Find(from);
    Node* node = *link;
    if (!node) return false;
    *link = node->next;
    node->block = to;
    // The node is already unlinked here: if both addresses share a bucket and it was the head, it
    // would otherwise end up pointing at itself.
    Node*& head = buckets_[Bucket(to)];
    node->next = head;
    head = node;
    return true;
}

}  // namespace ausrvc
