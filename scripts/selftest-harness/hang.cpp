// A case that goes on for minutes, as a long stage's tests do. It first
// starts a stand-in for the device simulator that the suite's tests start as
// a program of its own: a process in a session (so a process group) of its
// own whose parent ends at once, so that it is no descendant of the run any
// more, as a simulator is once its test program has crashed. The case then
// marks that it has started (HARNESS_HANG_MARK names the file; it holds the
// case's process id and the device's), and only if nobody ends it first does
// it mark that it ran to its end ("<mark>.end"), after five minutes, or after
// HARNESS_HANG_MS milliseconds when that is set.
// The device writes "<mark>.device-term" when it gets TERM, and ends then;
// with HARNESS_DEVICE_HOLDS set it goes on for a minute whatever it is sent
// (but KILL), as a simulator holding a reply did. Left alone it ends after
// five minutes.
#include <gtest/gtest.h>

#include <chrono>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace {

// Writes the text to the file whole: under another name first, then renamed.
void Mark(const std::string& path, const std::string& text)
{
    std::ofstream(path + ".part") << text;
    std::rename((path + ".part").c_str(), path.c_str());
}

// Starts the device; its process id, or -1.
pid_t StartDevice(const std::string& mark)
{
    int fds[2];
    if (::pipe(fds) != 0)
        return -1;
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(fds[0]);
        ::setsid();
        if (::fork() != 0)
            ::_exit(0);   // the device's parent ends at once
        // The test's output pipes stay with the test: ctest waits for them.
        const int null = ::open("/dev/null", O_RDWR);
        ::dup2(null, 0);
        ::dup2(null, 1);
        ::dup2(null, 2);
        sigset_t term;
        sigemptyset(&term);
        sigaddset(&term, SIGTERM);
        ::sigprocmask(SIG_BLOCK, &term, nullptr);
        const pid_t self = ::getpid();
        (void)!::write(fds[1], &self, sizeof self);
        ::close(fds[1]);
        // A wait ends with EINTR when the process is stopped and let go again.
        const timespec limit{300, 0};
        int got;
        do
            got = ::sigtimedwait(&term, nullptr, &limit);
        while (got < 0 && errno == EINTR);
        if (got == SIGTERM) {
            Mark(mark + ".device-term", "TERM\n");
            if (std::getenv("HARNESS_DEVICE_HOLDS") != nullptr)
                std::this_thread::sleep_for(std::chrono::minutes(1));
        }
        ::_exit(0);
    }
    ::close(fds[1]);
    pid_t device = -1;
    if (child < 0 || ::read(fds[0], &device, sizeof device) != sizeof device)
        device = -1;
    ::close(fds[0]);
    if (child > 0)
        ::waitpid(child, nullptr, 0);
    return device;
}

} // namespace

TEST(Hang, GoesOnForMinutes)
{
    const char* mark = std::getenv("HARNESS_HANG_MARK");
    ASSERT_NE(mark, nullptr);
    const pid_t device = StartDevice(mark);
    ASSERT_GT(device, 0);
    Mark(mark, std::to_string(::getpid()) + " " + std::to_string(device) + "\n");
    const char* ms = std::getenv("HARNESS_HANG_MS");
    std::this_thread::sleep_for(ms != nullptr ? std::chrono::milliseconds(std::atoll(ms)) : std::chrono::minutes(5));
    Mark(std::string(mark) + ".end", "ended by itself\n");
}
