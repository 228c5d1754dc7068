#include "zyndtsac3_testing.h"
#include <gtest/gtest.h>
TEST(Seam, Stub) {}
