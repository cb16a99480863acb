// tvmain's build of the library: linked in, attached and detached by the program's own start-up and
// shutdown, with tvmain's back-end set.
#include "tvcmd_testenv.h"

#include "cmd/tvhandlers.h"
#include "tunerhw/tvparam.h"

#include <gtest/gtest.h>

using namespace tunerhw_test;

namespace
{

class TvmainLibrary : public LibWorld
{
};

TEST_F(TvmainLibrary, AttachesLoadsAndDetachesInTheProgram)
{
    EXPECT_EQ(1, TVwdmAttach("tunerhw.DLL"));
    EXPECT_EQ("Init", TvIni("tunerhw", "LoadLibrary"));
    EXPECT_EQ(TV_ERR_UNSUPPORTED, GetTVParam(TVP_DRIVER_TYPE));
    // This program never initialises COM, so the card's capture filter cannot be found and the encoder card
    // cannot start: reported, never taken for loaded.
    EXPECT_EQ(TV_ERR_BUSY, SetTVParam(TVP_LOAD_DRIVER, TV_DRV_QL5840));
    EXPECT_EQ(TV_DRV_QL5840, GetTVParam(TVP_DRIVER_TYPE));
    EXPECT_EQ(TV_ERR_NO_CARRIER, SetTVParam(TVP_CHANNEL, 3));
    EXPECT_EQ("0", Flag("drvInitial"));
    TVwdmDetach();
    EXPECT_EQ("Exit", TvIni("tunerhw", "LoadLibrary"));
    EXPECT_EQ(TV_ERR_UNSUPPORTED, GetTVParam(TVP_DRIVER_TYPE));
}

} // namespace
