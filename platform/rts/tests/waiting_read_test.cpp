#include "platform/rts/waiting_read.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <pthread.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <string>
#include <thread>

#include "testing/interrupting_signal.h"
#include "testing/late_writer.h"

namespace {

// A pipe whose reading end is set non-blocking unless asked otherwise, as
// another program can leave a shared one; its writing end is handed to a
// LateWriter.
struct ReaderPipe {
    int ends[2] = {-1, -1};
    explicit ReaderPipe(bool nonBlocking = true) {
        EXPECT_EQ(pipe(ends), 0);
        if (nonBlocking) {
            EXPECT_EQ(fcntl(ends[0], F_SETFL, fcntl(ends[0], F_GETFL) | O_NONBLOCK), 0);
        }
    }
    ~ReaderPipe() { close(ends[0]); }
};

// More than a pipe holds, so that reads meet it empty more than once.
std::string Bytes() {
    std::string bytes(200'000, '\0');
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 7 % 251);
    return bytes;
}

TEST(ReadWaiting, WaitsForALateWriterAndMeetsTheEndOfInput) {
    ReaderPipe p;
    char piece[4096];
    // What a plain read meets: nothing yet.
    EXPECT_EQ(read(p.ends[0], piece, sizeof piece), -1);
    EXPECT_EQ(errno, EAGAIN);

    const std::string sent = Bytes();
    std::string received;
    {
        testing_support::LateWriter writer(p.ends[1], sent);
        ssize_t n;
        while ((n = rts::ReadWaiting(p.ends[0], piece, sizeof piece)) > 0)
            received.append(piece, static_cast<std::size_t>(n));
        EXPECT_EQ(n, 0) << "the end of input, not a failure";
    }
    EXPECT_EQ(received, sent);
}

TEST(ReadWaiting, ASignalEndsTheWaitAsItEndsABlockingRead) {
    // Handled without SA_RESTART, as a program that checks for a stop signal
    // after each read handles it.
    const testing_support::InterruptingSignal signal;
    ReaderPipe p;
    const pthread_t reader = pthread_self();
    std::thread signaller([&signal, reader] {
        usleep(20'000);
        signal.SendTo(reader);
    });
    char byte = 0;
    errno = 0;
    EXPECT_EQ(rts::ReadWaiting(p.ends[0], &byte, 1), -1);
    EXPECT_EQ(errno, EINTR);
    signaller.join();
    {
        testing_support::LateWriter writer(p.ends[1], "k");
        EXPECT_EQ(rts::ReadWaiting(p.ends[0], &byte, 1), 1);
    }
    EXPECT_EQ(byte, 'k');
}

TEST(ReadWaiting, ASignalHeldOffUntilTheWaitEndsItAtOnceAndTheCallersMaskIsPutBack) {
    const testing_support::InterruptingSignal signal;
    for (const bool nonBlocking : {false, true}) {
        SCOPED_TRACE(nonBlocking ? "a non-blocking pipe" : "a blocking pipe");
        ReaderPipe p(nonBlocking);
        sigset_t held, before;
        sigemptyset(&held);
        sigaddset(&held, SIGUSR1);
        ASSERT_EQ(pthread_sigmask(SIG_BLOCK, &held, &before), 0);
        // Comes after the caller's check for it, before its wait.
        signal.SendTo(pthread_self());
        char byte = 0;
        {
            testing_support::LateWriter writer(p.ends[1], "k");
            errno = 0;
            EXPECT_EQ(rts::ReadWaiting(p.ends[0], &byte, 1, &before), -1) << "not the byte written later";
            EXPECT_EQ(errno, EINTR);
            sigset_t now;
            pthread_sigmask(SIG_SETMASK, nullptr, &now);
            EXPECT_EQ(sigismember(&now, SIGUSR1), 1) << "held off again";
            EXPECT_EQ(rts::ReadWaiting(p.ends[0], &byte, 1, &before), 1);
            EXPECT_EQ(byte, 'k');
            EXPECT_EQ(rts::ReadWaiting(p.ends[0], &byte, 1, &before), 0) << "the end of input";
        }
        pthread_sigmask(SIG_SETMASK, &before, nullptr);
    }
}

TEST(ReadWaiting, AWaitingInputStreamReadsEveryByteAndReportsAFailure) {
    ReaderPipe p;
    std::FILE* stream = rts::OpenWaitingInputStream(p.ends[0]);
    ASSERT_NE(stream, nullptr);
    const std::string sent = Bytes();
    std::string received;
    {
        testing_support::LateWriter writer(p.ends[1], sent);
        for (int c; (c = std::getc(stream)) != EOF;) received += static_cast<char>(c);
    }
    EXPECT_EQ(received, sent);
    EXPECT_TRUE(std::feof(stream));
    EXPECT_FALSE(std::ferror(stream));
    std::fclose(stream);  // leaves the descriptor open
    EXPECT_NE(fcntl(p.ends[0], F_GETFL), -1);

    // Input that cannot be read shows as the stream's error.
    std::FILE* closed = rts::OpenWaitingInputStream(-1);
    ASSERT_NE(closed, nullptr);
    errno = 0;
    EXPECT_EQ(std::getc(closed), EOF);
    EXPECT_TRUE(std::ferror(closed));
    EXPECT_EQ(errno, EBADF);
    std::fclose(closed);
}

}  // namespace
