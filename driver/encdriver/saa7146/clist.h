// A small doubly linked list of untyped data pointers, with a cursor at the element last reached so that a
// walk by GetNext costs one step per element.
#pragma once

#include "kernel/kmemory.h"

class CList
{
  public:
    struct tagElm {
        tagElm* pPrev;
        tagElm* pNext;
        void* pData;
    };

    CList() : m_pHead(nullptr), m_pTail(nullptr), m_pCursor(nullptr) {}
    // Removes every element; the data stays the owner's.
    ~CList();

    // Each ignores a null data pointer; when an element cannot be allocated AddTail does nothing.
    void AddTail(void* data);
    void* RemoveHead();
    // Nonzero when the data was in the list.
    int Remove(void* data);
    void* GetHead();
    // The data after the given one, or null at the end (or when the data is not in the list).
    void* GetNext(void* data);

  private:
    CList(const CList&) = delete;
    CList& operator=(const CList&) = delete;

    tagElm* GetElement(void* data);
    void Unlink(tagElm* element);

    tagElm* m_pHead;
    tagElm* m_pTail;
    tagElm* m_pCursor;
};
