/*
 * Clears the handle once closed, so the destructor's later Close does nothing.
 */
#include "kernel/kfile.h"

void CFile::Close()
{
    if (m_hFile) {
        ZwClose(m_hFile);
        m_hFile = nullptr;
    }
}
