// In-process tests of the command interface: the library linked in with the recording back-end.
#pragma once

#include "cmd/tvbackend.h"
#include "cmd/tvhandlers.h"
#include "cmd/tvlock.h"
#include "tunerhw/tvparam.h"
#include "core/tvstate.h"
#include "cmd/tvtune.h"
#include "tvcmd_testenv.h"

#include <stdlib.h>

namespace tunerhw_test
{

inline DWORD Me()
{
    return GetCurrentProcessId();
}

inline std::vector<std::string> Calls(const char* op)
{
    return RecCalls(Me(), op);
}

// The value of an interlock flag as the back-end saw it during the logged call.
inline int FlagAt(const std::string& line, WdmFlag flag)
{
    size_t pos = line.find("flags=");
    if (pos == std::string::npos)
        return -100;
    const char* p = line.c_str() + pos + 6;
    for (int i = 0; i < (int)flag; i++) {
        p = strchr(p, ',');
        if (!p)
            return -100;
        p++;
    }
    return atoi(p);
}

class CmdWorld : public LibWorld
{
  protected:
    void SetUp() override
    {
        LibWorld::SetUp();
        TVwdmHandlersReset();
        wdmDivider = 0;
        wdmBandWord = 0;
        wdmMicroLock = 0;
        RecBackendSetHook(nullptr);
        RecBackendSetAnswerHook(nullptr);
    }
    void TearDown() override
    {
        RecBackendSetHook(nullptr);
        RecBackendSetAnswerHook(nullptr);
        TVwdmReleaseFilters();
        TunerStateReset();
        LibWorld::TearDown();
    }
    // Loads a driver type of the recording back-end and clears its log.
    void Load(int devId)
    {
        ASSERT_EQ(TV_OK, SetTVParam(TVP_LOAD_DRIVER, devId));
        testsupport::RemoveFile(Local(RecLogPath(Me()).c_str() + 2));
    }
    void ClearRecLog() { testsupport::RemoveFile(Local(RecLogPath(Me()).c_str() + 2)); }
};

} // namespace tunerhw_test
