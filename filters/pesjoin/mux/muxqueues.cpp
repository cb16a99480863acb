/*
 * Keeps packs and group entries in first-in, first-out order between packing and emission, without
 * allocating after Init. The pack queue moves nodes of one block between a free list and its
 * chain, and the group ring wraps two indices over a fixed array. Both return 1 from a push when
 * full, and neither locks.
 */
#include "pesjoin/muxqueues.h"

#include <stdlib.h>

int PACKQUEUE::Init(int capacity)
{
    Destroy();
    if (capacity <= 0)
        return 1;
    pool_ = static_cast<Node*>(calloc((size_t)capacity, sizeof(Node)));
    if (!pool_)
        return 1;
    // The last node keeps the null link from calloc, which ends the free list.
    for (int i = 0; i < capacity - 1; i++)
        pool_[i].next = &pool_[i + 1];
    free_ = pool_;
    capacity_ = capacity;
    return 0;
}

int PACKQUEUE::Push(PACKDESC* desc)
{
    if (!free_)
        return 1;
    Node* n = free_;
    free_ = n->next;
    n->next = nullptr;
    n->item = desc;
    if (tail_)
        tail_->next = n;
    else
        head_ = n;
    tail_ = n;
    count_++;
    return 0;
}

PACKDESC* PACKQUEUE::Pop()
{
    Node* n = head_;
    if (!n)
        return nullptr;
    head_ = n->next;
    // Otherwise the next Push would link behind a node that is already on the free list.
    if (!head_)
        tail_ = nullptr;
    PACKDESC* item = n->item;
    n->next = free_;
    free_ = n;
    count_--;
    return item;
}

// Frees the nodes but not what the queued descriptors hold; ReleaseQueue has to empty the queue
// first.
void PACKQUEUE::Destroy()
{
    free(pool_);
    pool_ = free_ = head_ = tail_ = nullptr;
    count_ = capacity_ = 0;
}

int GOPRING::Push(DWORD entry)
{
    if (count == kSize)
        return 1;
    entries[writeIndex] = entry;
    writeIndex = (writeIndex + 1) % kSize;
    count++;
    return 0;
}

DWORD GOPRING::Pop()
{
    // An empty ring looks like an entry of 0, so callers test count beforehand.
    if (count == 0)
        return 0;
    DWORD entry = entries[readIndex];
    readIndex = (readIndex + 1) % kSize;
    count--;
    return entry;
}
