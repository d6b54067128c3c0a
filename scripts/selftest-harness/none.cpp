// A test program that holds no case (its cases were all left out of the
// build): it lists none, and runs none, with exit code 0.
#include <gtest/gtest.h>
