/*
 * Keeps data pointers in order in a doubly linked list and remembers the element last reached.
 * Lookups by pointer go through GetElement, which tries the cursor first, and removals go through
 * Unlink, which mends the links and the cursor. No lock is taken here, so callers must keep
 * concurrent use apart.
 */
#include "saa7146/clist.h"

CList::~CList()
{
    while (m_pHead)
        Unlink(m_pHead);
}

void CList::Unlink(tagElm* element)
{
    if (element->pPrev)
        element->pPrev->pNext = element->pNext;
    else
        m_pHead = element->pNext;
    if (element->pNext)
        element->pNext->pPrev = element->pPrev;
    else
        m_pTail = element->pPrev;
    // The cursor must leave the element before it is deleted; it becomes null when the tail goes.
    m_pCursor = element->pNext;
    delete element;
}

// Most lookups are of the element just reached or one beside it: the cursor and its neighbours come first.
CList::tagElm* CList::GetElement(void* data)
{
    if (m_pCursor) {
        if (m_pCursor->pData == data)
            return m_pCursor;
        if (m_pCursor->pNext && m_pCursor->pNext->pData == data)
            return m_pCursor->pNext;
        if (m_pCursor->pPrev && m_pCursor->pPrev->pData == data)
            return m_pCursor->pPrev;
    }
    // If a pointer was added twice, a match beside the cursor wins over an earlier one from the
    // head.
    for (tagElm* element = m_pHead; element; element = element->pNext) {
        if (element->pData == data)
            return element;
    }
    return nullptr;
}

void CList::AddTail(void* data)
{
    if (!data)
        return;
    tagElm* element = new (NonPagedPool) tagElm;
    if (!element)
        return;
    element->pPrev = m_pTail;
    element->pNext = nullptr;
    element->pData = data;
    if (m_pTail)
        m_pTail->pNext = element;
    else
        m_pHead = element;
    m_pTail = element;
    m_pCursor = element;
}

void* CList::RemoveHead()
{
    if (!m_pHead)
        return nullptr;
    void* data = m_pHead->pData;
    Unlink(m_pHead);
    return data;
}

int CList::Remove(void* data)
{
    if (!data)
        return 0;
    tagElm* element = GetElement(data);
    if (!element)
        return 0;
    Unlink(element);
    return 1;
}

void* CList::GetHead()
{
    m_pCursor = m_pHead;
    return m_pHead ? m_pHead->pData : nullptr;
}

void* CList::GetNext(void* data)
{
    if (!data)
        return nullptr;
    // A walk that removes elements must fetch the next pointer first, as a removed one is no
    // longer found.
    tagElm* element = GetElement(data);
    if (!element || !element->pNext)
        return nullptr;
    m_pCursor = element->pNext;
    return m_pCursor->pData;
}
