// A file handle of the kernel, closed once.
#pragma once

#include "kernel/kmemory.h"

class CFile
{
  public:
    explicit CFile(HANDLE file = nullptr) : m_hFile(file) {}
    ~CFile() { Close(); }
    HANDLE Handle() const { return m_hFile; }
    void Close();

  private:
    CFile(const CFile&) = delete;
    CFile& operator=(const CFile&) = delete;

    HANDLE m_hFile;
};
