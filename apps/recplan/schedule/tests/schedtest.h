// Shared pieces of the scheduler's tests: records built field by field, and a fixture that runs each test
// in a scratch current folder (the scheduler's own folder, where its schedule and message file live) with no
// MVNTVFM.INI, so the encoder settings take their defaults.
#pragma once

#include "schedule/schedfile.h"
#include "schedule/schedrec.h"
#include "testsupport.h"

#include <gtest/gtest.h>
#include <string>

namespace schedtest
{

// A record; flags as the letters "ERCS" of the line.
SCHEDREC Rec(const char* date, int repeat, int hour, int minute, int minutes, int function, int channel,
             int format, const char* flags, const char* notes);
// The record's line.
std::string Line(SCHEDREC rec);
// Every field, one "name=value" per field, for comparisons whose failure shows the field.
std::string Fields(const SCHEDREC& rec);

class SchedTest : public ::testing::Test
{
  protected:
    void SetUp() override;
    void TearDown() override;

    std::string Path(const char* name) const { return dir_ + "\\" + name; }
    // Sets a key of .\MVNTVMSG.INI in the scratch folder.
    void SetMsg(const char* section, const char* key, const char* value);
    // Sets (or with null removes) a key of MVNTVFM.INI in the Windows folder.
    void SetFm(const char* section, const char* key, const char* value);

  private:
    char oldDir_[MAX_PATH] = "";
    std::string dir_;
    testsupport::ScopedFile fm_{testsupport::WinDirFile("MVNTVFM.INI")};
};

} // namespace schedtest
