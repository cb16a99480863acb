// A guard for handlers that pump window messages while they work: a message handler of the same thread can
// send the same command again before the first run ends. The guard sets the handler's flag for its scope and
// clears it on every way out, so a flag can never be left set by an early return.
//
//     ReentryGuard busy(g_audioModeBusy);
//     if (!busy)
//         return TV_ERR_NO_FUNCTION;
#pragma once

class ReentryGuard
{
  public:
    explicit ReentryGuard(int& flag) : flag_(flag), entered_(flag == 0)
    {
        if (entered_)
            flag_ = 1;
    }
    ~ReentryGuard()
    {
        if (entered_)
            flag_ = 0;
    }
    ReentryGuard(const ReentryGuard&) = delete;
    ReentryGuard& operator=(const ReentryGuard&) = delete;

    // False when the flag was already set: the caller is running already and must not go on.
    explicit operator bool() const { return entered_; }

  private:
    int& flag_;
    const bool entered_;
};
