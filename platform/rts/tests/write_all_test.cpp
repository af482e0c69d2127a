#include "platform/rts/write_all.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <pthread.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>

#include "testing/interrupting_signal.h"
#include "testing/late_reader.h"

namespace {

// A pipe's two ends, closed at the end of the test.
struct Pipe {
    int ends[2] = {-1, -1};
    Pipe() { EXPECT_EQ(pipe(ends), 0); }
    ~Pipe() {
        for (int fd : ends) {
            if (fd >= 0) close(fd);
        }
    }
};

TEST(WriteAll, WritesEverythingThroughShortAndInterruptedWrites) {
    // More than the pipe holds, so the writer blocks until the reader drains
    // it, and is interrupted by signals while it waits: a handler installed
    // without SA_RESTART makes the blocked write fail with EINTR.
    const testing_support::InterruptingSignal signal;
    Pipe p;
    const int capacity = fcntl(p.ends[1], F_GETPIPE_SZ);
    std::string sent(static_cast<std::size_t>(capacity) * 3 + 17, '\0');
    for (std::size_t i = 0; i < sent.size(); ++i) sent[i] = static_cast<char>(i * 7 % 251);

    const pthread_t writer = pthread_self();
    std::string received;
    std::thread reader([&] {
        for (int i = 0; i < 5; ++i) {
            usleep(20'000);
            signal.SendTo(writer);
        }
        char piece[4096];
        for (ssize_t n; (n = read(p.ends[0], piece, sizeof piece)) > 0;)
            received.append(piece, static_cast<std::size_t>(n));
    });
    EXPECT_EQ(rts::WriteAll(p.ends[1], sent), sent.size());
    close(p.ends[1]);
    p.ends[1] = -1;
    reader.join();
    EXPECT_EQ(received, sent);
}

TEST(WriteAll, ANonBlockingDescriptorThatFillsIsWaitedOnButStopsWriteWithoutWaiting) {
    Pipe p;
    ASSERT_EQ(fcntl(p.ends[1], F_SETFL, fcntl(p.ends[1], F_GETFL) | O_NONBLOCK), 0);
    const int capacity = fcntl(p.ends[1], F_GETPIPE_SZ);
    std::string sent(static_cast<std::size_t>(capacity) * 3 + 17, '\0');
    for (std::size_t i = 0; i < sent.size(); ++i) sent[i] = static_cast<char>(i * 7 % 251);

    // Nobody reads yet: the pipe fills and WriteWithoutWaiting gives up where it is full.
    errno = 0;
    const std::size_t filled = rts::WriteWithoutWaiting(p.ends[1], sent);
    EXPECT_EQ(filled, static_cast<std::size_t>(capacity));
    EXPECT_EQ(errno, EAGAIN);

    // A reader that starts late gets every byte of WriteAll.
    testing_support::LateReader reader(p.ends[0]);
    const std::string rest = sent.substr(filled);
    EXPECT_EQ(rts::WriteAll(p.ends[1], rest), rest.size());
    close(p.ends[1]);
    p.ends[1] = -1;
    EXPECT_EQ(reader.Received(), sent);
}

TEST(WriteAll, AWaitingOutputStreamHandsOnWhatItHoldsAndWaitsWhileTheDescriptorIsFull) {
    Pipe p;
    ASSERT_EQ(fcntl(p.ends[1], F_SETFL, fcntl(p.ends[1], F_GETFL) | O_NONBLOCK), 0);
    std::FILE* stream = rts::OpenWaitingOutputStream(p.ends[1]);
    ASSERT_NE(stream, nullptr);
    // Held in the stream, as standard output holds it, until a flush.
    ASSERT_GE(std::fputs("first", stream), 0);
    ASSERT_EQ(std::fflush(stream), 0);
    char piece[4096];
    ASSERT_EQ(read(p.ends[0], piece, sizeof piece), 5);
    EXPECT_EQ(std::string(piece, 5), "first");

    // More than the pipe holds, with its reader coming late.
    const std::string sent(static_cast<std::size_t>(fcntl(p.ends[1], F_GETPIPE_SZ)) * 3 + 17, 'x');
    testing_support::LateReader reader(p.ends[0]);
    EXPECT_EQ(std::fwrite(sent.data(), 1, sent.size(), stream), sent.size());
    EXPECT_EQ(std::fflush(stream), 0);
    EXPECT_FALSE(std::ferror(stream));
    std::fclose(stream);  // leaves the descriptor open
    close(p.ends[1]);
    p.ends[1] = -1;
    EXPECT_EQ(reader.Received(), sent);
}

TEST(WriteAll, StopsAtAFailedWriteWithErrnoTelling) {
    std::signal(SIGPIPE, SIG_IGN);
    Pipe readerGone;
    close(readerGone.ends[0]);
    readerGone.ends[0] = -1;
    const int full = open("/dev/full", O_WRONLY | O_CLOEXEC);
    ASSERT_GE(full, 0);
    struct Case {
        const char* what;
        int fd;
        int error;
    };
    for (const Case& c :
         {Case{"closed descriptor", -1, EBADF}, Case{"pipe without a reader", readerGone.ends[1], EPIPE},
          Case{"full device", full, ENOSPC}}) {
        errno = 0;
        EXPECT_EQ(rts::WriteAll(c.fd, "bytes"), 0u) << c.what;
        EXPECT_EQ(errno, c.error) << c.what << ": " << std::strerror(errno);
        // Through a waiting output stream the failure shows as the stream's error.
        std::FILE* stream = rts::OpenWaitingOutputStream(c.fd);
        ASSERT_NE(stream, nullptr);
        errno = 0;
        std::fputs("bytes", stream);
        EXPECT_EQ(std::fflush(stream), EOF) << c.what;
        EXPECT_TRUE(std::ferror(stream)) << c.what;
        EXPECT_EQ(errno, c.error) << c.what << ": " << std::strerror(errno);
        std::fclose(stream);
    }
    close(full);
    std::signal(SIGPIPE, SIG_DFL);
}

}  // namespace
