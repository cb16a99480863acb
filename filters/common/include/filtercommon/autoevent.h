// An auto-reset event owned by one object. The worker-thread filters build their start, stopped and data
// signals from it; every operation answers 0 on success and 1 on failure, as the filters test it.
#pragma once

#include <windows.h>

class AutoEvent
{
  public:
    AutoEvent() = default;
    ~AutoEvent() { Close(); }
    AutoEvent(const AutoEvent&) = delete;
    AutoEvent& operator=(const AutoEvent&) = delete;

    // An unnamed, initially non-signalled auto-reset event; 1 when one exists already or none can be made.
    int Create();
    // Closes and forgets the handle; 0 also when there is none.
    int Close();
    int Set();
    int Pulse();
    int Reset();
    // Waits without a time limit; 1 when the wait fails (no event, or the handle is bad).
    int Wait();

    HANDLE Handle() const { return handle_; }

  private:
    HANDLE handle_ = nullptr;
};
