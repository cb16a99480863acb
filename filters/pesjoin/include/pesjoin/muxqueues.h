// The multiplexing loops' queues: a FIFO of pack descriptors over a node pool allocated once per run, and
// the ring of finished groups of pictures waiting to be emitted.
#pragma once

#include "pesjoin/muxcontext.h"

class PACKQUEUE
{
  public:
    PACKQUEUE() = default;
    ~PACKQUEUE() { Destroy(); }
    PACKQUEUE(const PACKQUEUE&) = delete;
    PACKQUEUE& operator=(const PACKQUEUE&) = delete;

    // 1 when the node pool cannot be allocated, else 0.
    int Init(int capacity);
    // Appends; 1 when every node is in use (nothing changes), else 0.
    int Push(PACKDESC* desc);
    PACKDESC* Peek() const { return head_ ? head_->item : nullptr; }
    // Removes the head; null when empty.
    PACKDESC* Pop();
    int Count() const { return count_; }
    int Capacity() const { return capacity_; }
    void Destroy();

  private:
    struct Node {
        Node* next;
        PACKDESC* item;
    };
    Node* pool_ = nullptr;
    Node* free_ = nullptr;
    Node* head_ = nullptr;
    Node* tail_ = nullptr;
    int count_ = 0;
    int capacity_ = 0;
};

// Finished groups, oldest first. MPEG-2: packs in the low 16 bits, pictures in the high 16 bits; MPEG-1:
// the group's number of video sectors.
struct GOPRING {
    enum { kSize = 20 };
    DWORD entries[kSize];
    int count = 0;
    int readIndex = 0;
    int writeIndex = 0;

    bool Full() const { return count == kSize; }
    // 1 when full (nothing stored), else 0.
    int Push(DWORD entry);
    // 0 when empty.
    DWORD Pop();
};
