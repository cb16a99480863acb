#include "pesjoin/muxheaders.h"
#include <gtest/gtest.h>
TEST(Placeholder, Builds) {}
