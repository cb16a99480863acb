// A thread an engine of the bridge model runs on its own beside the driver (fields on the card clock, the
// encoder chip's frame periods), with the event that asks it to end.
#pragma once

#include <windows.h>

class EngineThread
{
  public:
    EngineThread() = default;
    ~EngineThread() { Stop(); }
    EngineThread(const EngineThread&) = delete;
    EngineThread& operator=(const EngineThread&) = delete;

    // Starts main(arg) unless the thread runs already; false when the thread or its event cannot be made.
    bool Start(LPTHREAD_START_ROUTINE main, void* arg)
    {
        if (thread_)
            return true;
        stop_ = CreateEventA(nullptr, TRUE, FALSE, nullptr);
        if (!stop_)
            return false;
        thread_ = CreateThread(nullptr, 0, main, arg, 0, nullptr);
        if (!thread_) {
            CloseHandle(stop_);
            stop_ = nullptr;
            return false;
        }
        return true;
    }

    // Asks the thread to end and waits until it has.
    void Stop()
    {
        if (!thread_)
            return;
        SetEvent(stop_);
        WaitForSingleObject(thread_, INFINITE);
        CloseHandle(thread_);
        CloseHandle(stop_);
        thread_ = nullptr;
        stop_ = nullptr;
    }

    // Set once the thread is asked to end.
    HANDLE StopEvent() const { return stop_; }

  private:
    HANDLE thread_ = nullptr;
    HANDLE stop_ = nullptr;
};
