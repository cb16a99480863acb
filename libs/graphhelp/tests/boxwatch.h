// Dismisses every message box that appears while it lives, from its own thread, and keeps what they said.
#pragma once

#include "testsupport.h"

#include <windows.h>

#include <string>
#include <vector>

class BoxWatch
{
  public:
    BoxWatch();
    ~BoxWatch();
    // Stops watching (after a last look) and returns the boxes seen.
    std::vector<testsupport::SeenBox> Stop();

  private:
    static DWORD WINAPI Run(LPVOID self);
    HANDLE thread_;
    volatile bool stop_;
    CRITICAL_SECTION lock_;
    std::vector<testsupport::SeenBox> seen_;
};
