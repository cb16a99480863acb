/*
 * Keeps a linked queue of requests, and a busy flag that lets one control request run at a time. A
 * caller whose AddIfBusy returns false runs its request, then keeps calling RemoveIfBusy and
 * running what it gets until that returns false.
 */
#include "ks/kssrblist.h"

void CKSSrbList::AddTail(PHW_STREAM_REQUEST_BLOCK srb)
{
    srb->NextSRB = nullptr;
    if (m_pTail)
        m_pTail->NextSRB = srb;
    else
        m_pHead = srb;
    m_pTail = srb;
}

PHW_STREAM_REQUEST_BLOCK CKSSrbList::RemoveHead()
{
    PHW_STREAM_REQUEST_BLOCK srb = m_pHead;
    if (srb) {
        m_pHead = srb->NextSRB;
        if (!m_pHead)
            m_pTail = nullptr;
        srb->NextSRB = nullptr;
    }
    return srb;
}

bool CKSSrbList::Remove(PHW_STREAM_REQUEST_BLOCK srb)
{
    PHW_STREAM_REQUEST_BLOCK previous = nullptr;
    for (PHW_STREAM_REQUEST_BLOCK at = m_pHead; at; previous = at, at = at->NextSRB) {
        if (at != srb)
            continue;
        if (previous)
            previous->NextSRB = at->NextSRB;
        else
            m_pHead = at->NextSRB;
        // With A, B and C queued, removing C makes B the tail; removing a sole entry leaves both
        // pointers null.
        if (m_pTail == at)
            m_pTail = previous;
        at->NextSRB = nullptr;
        return true;
    }
    return false;
}

bool CKSSrbList::AddIfBusy(PHW_STREAM_REQUEST_BLOCK srb)
{
    CAutoSpinLock lock(&m_Lock);
    if (!m_bBusy) {
        m_bBusy = true;
        return false;
    }
    AddTail(srb);
    return true;
}

bool CKSSrbList::RemoveIfBusy(PHW_STREAM_REQUEST_BLOCK& srb)
{
    // Testing for empty and clearing the flag under one lock keeps a request from being queued
    // just as the list goes idle, where nobody would fetch it.
    CAutoSpinLock lock(&m_Lock);
    if (IsEmpty()) {
        m_bBusy = false;
        return false;
    }
    srb = RemoveHead();
    return true;
}
