// A case that goes on for minutes, as a long stage's tests do: it marks that
// it has started (HARNESS_HANG_MARK names the file), and only if nobody ends
// it first does it mark that it ran to its end ("<mark>.end").
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>

TEST(Hang, GoesOnForMinutes)
{
    const char* mark = std::getenv("HARNESS_HANG_MARK");
    ASSERT_NE(mark, nullptr);
    std::ofstream(mark) << "started\n";
    std::this_thread::sleep_for(std::chrono::minutes(5));
    std::ofstream(std::string(mark) + ".end") << "ended by itself\n";
}
