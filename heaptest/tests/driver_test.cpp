/*
 * Checks the heap test driver piece by piece: random source, timer arithmetic, parameters, report
 * lines and the search for damaged blocks. Output goes to streams held in memory, so tests compare
 * exact bytes, line ends included. The run tests share a fixture that installs a fresh EMS driver
 * for each test; those that check block contents call AllocateAll first and CheckAll after it.
 */
#include "heaptest/driver.h"

#include <gtest/gtest.h>
#include <sys/types.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "heaptest/interval_timer.h"
#include "platform/ems/ems.h"

namespace {

using namespace heaptest;

// Output written to memory, read back as a string.
struct Captured {
    char* buffer = nullptr;
    std::size_t length = 0;
    std::FILE* out = open_memstream(&buffer, &length);

    // The stream brings buffer and length up to date only at a flush or close, so the flush must
    // come before the copy. Seeking back to the start makes later text overwrite this one, so each
    // call returns just what was written since the last.
    std::string Take() {
        std::fflush(out);
        std::string text(buffer, length);
        std::fseek(out, 0, SEEK_SET);
        length = 0;
        return text;
    }
    ~Captured() {
        // Closing still uses the buffer and may move it, so it is freed only afterwards.
        std::fclose(out);
        std::free(buffer);
    }
};

// Output that keeps each piece handed on by a flush apart, so a test sees
// what reached the output at once and what waited in the buffer.
struct FlushedPieces {
    std::vector<std::string> pieces;
    std::FILE* out = nullptr;

    FlushedPieces() {
        cookie_io_functions_t io{};
        io.write = [](void* self, const char* data, std::size_t size) -> ssize_t {
            static_cast<FlushedPieces*>(self)->pieces.emplace_back(data, size);
            return static_cast<ssize_t>(size);
        };
        // The stream keeps this address as its cookie, so the object must stay where it was built.
        out = fopencookie(this, "w", io);
        // With full buffering and room for 1 MiB, smaller amounts of text stay here until a flush
        // hands them on as one piece.
        std::setvbuf(out, nullptr, _IOFBF, 1 << 20);
    }
    ~FlushedPieces() { std::fclose(out); }
};

class HeapTestRun : public ::testing::Test {
protected:
    void SetUp() override {
        // A heap left open must let go of its pages before the driver under it is replaced.
        emsheap::EmsHeapClose();
        ems::InstallDriver({.installed = true, .poolPages = 2048});
        emsheap::EmsHeapStart();
        emsheap::SetEmsHaltOnError(true);
    }
    void TearDown() override { emsheap::EmsHeapClose(); }

    std::unique_ptr<TestRun> NewRun(std::uint16_t numPointers, std::uint16_t maxBytes, bool useEms) {
        auto run = std::make_unique<TestRun>();
        run->params = {numPointers, maxBytes, useEms};
        run->out = captured.out;
        if (useEms) emsheap::EmsHeapOpen(EmsHeapBytes, EmsListBytes);
        return run;
    }

    Captured captured;
};

TEST(RandomSource, StepsTheSeedBeforeEachDraw) {
    RandomSource r;
    EXPECT_EQ(RandomBelow(r, 100), 0u);       // seed 1
    EXPECT_EQ(RandomBelow(r, 65536), 2056u);  // seed 134775814
    EXPECT_DOUBLE_EQ(RandomFraction(r), 3698175007.0 / 4294967296.0);
    EXPECT_EQ(r.seed, 3698175007u);
}

TEST(IntervalTimer, ReadingsAndTheirScale) {
    EXPECT_EQ(CombineTimerReading(0, 0xFFFF), 0u);
    // The second argument counts down from 0xFFFF: 10 below it means 10 clocks, on top of 2 *
    // 65536.
    EXPECT_EQ(CombineTimerReading(2, 0xFFFF - 10), 2u * 65536 + 10);
    EXPECT_EQ(CombineTimerReading(0xFFFF, 0), 0xFFFFFFFFu);
    EXPECT_NEAR(ElapsedMs(0, 1193182), 1000.0, 0.001);
    // The end reading is the smaller one here; the difference modulo 2^32 is still 0x100 + 0x100 =
    // 512 clocks.
    EXPECT_NEAR(ElapsedMs(0xFFFFFF00u, 0x100), 512 * 1000.0 / TimerClocksPerSecond, 1e-9);

    // Readings follow the host's monotonic clock.
    using Clock = std::chrono::steady_clock;
    std::uint32_t t0 = ReadTimer();
    auto start = Clock::now();
    while (Clock::now() - start < std::chrono::milliseconds(20)) {}
    double measured = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    double elapsed = ElapsedMs(t0, ReadTimer());
    // The timer readings enclose the measured stretch, so elapsed may come out slightly longer
    // than measured, but shorter than 20 ms only by rounding.
    EXPECT_GE(elapsed, 19.9);
    EXPECT_LE(elapsed, measured + 1.0);
}

TEST(TestParameters, FromTheCommandLine) {
    struct Case {
        std::vector<const char*> args;
        std::optional<TestParameters> expected;
    };
    const Case cases[] = {
        {{"100", "512", "n"}, TestParameters{100, 512, false}},
        {{"7000", "16384", "Y", "extra"}, TestParameters{7000, 16384, true}},
        {{"1", "1", "y"}, TestParameters{1, 1, true}},
        {{"0", "512", "n"}, std::nullopt},
        {{"7001", "512", "n"}, std::nullopt},
        {{"100", "0", "n"}, std::nullopt},
        {{"100", "16385", "n"}, std::nullopt},
        {{"100", "512", "yes"}, std::nullopt},
        {{"100", "512", ""}, std::nullopt},
        {{"1e2", "512", "n"}, std::nullopt},
        {{"100", "", "n"}, std::nullopt},
    };
    // One stream serves as input and output. Its input is at the end from the start, so no prompt
    // could get a reply that turns a refused command line into parameters.
    std::FILE* none = std::fopen("/dev/null", "r+");
    for (const Case& c : cases) {
        auto p = GetTestParameters(c.args, none, none);
        ASSERT_EQ(p.has_value(), c.expected.has_value()) << c.args[0] << " " << c.args[1];
        if (!p) continue;
        EXPECT_EQ(p->NumPointers, c.expected->NumPointers);
        EXPECT_EQ(p->MaxBytes, c.expected->MaxBytes);
        EXPECT_EQ(p->UseEms, c.expected->UseEms);
    }
    std::fclose(none);
}

TEST(TestParameters, EndOfInputAtAPromptEndsTheRun) {
    std::FILE* in = std::tmpfile();
    std::fputs("12\n", in);
    std::rewind(in);
    Captured captured;
    EXPECT_FALSE(GetTestParameters({}, in, captured.out));
    EXPECT_EQ(captured.Take(),
              "Number of pointers generated for test [min:1, max:7000] "
              "Maximum number of bytes per test array [min:1, max:16384] "
              "\r\nEnd of input: no reply to the prompt.\r\n");
    std::fclose(in);
}

TEST_F(HeapTestRun, FirstStatisticsLineOfTheOpenedHeap) {
    auto run = NewRun(10, 10, true);
    StatsLine(*run, 0, 0, "initially");
    EXPECT_EQ(captured.Take(), "\r9994240   16384       0      0  initially\r\n");
    StatsLine(*run, 0, 1193182 * 2, std::string(100, 'x'));
    EXPECT_EQ(captured.Take(), "\r9994240   16384       0   2000  " + std::string(80, 'x') + "\r\n");
}

TEST_F(HeapTestRun, ProgressAndTheCheckingNoticeReachTheOutputAtOnce) {
    auto run = NewRun(128, 10, true);
    FlushedPieces flushed;
    run->out = flushed.out;
    AllocateAll(*run);
    CheckAll(*run);
    // Hands on whatever still waits after CheckAll, so that the last statistics line is counted as
    // a piece.
    std::fflush(flushed.out);
    ASSERT_EQ(flushed.pieces.size(), 4u);
    EXPECT_EQ(flushed.pieces[0], "\r64");
    EXPECT_EQ(flushed.pieces[1], "\r128");
    // The phase's statistics line waits in the buffer until the notice is shown.
    EXPECT_TRUE(flushed.pieces[2].starts_with("\r")) << flushed.pieces[2];
    EXPECT_TRUE(flushed.pieces[2].ends_with(" bytes)\r\nChecking data contents... ")) << flushed.pieces[2];
    EXPECT_TRUE(flushed.pieces[3].ends_with("  after data checking, finding 0 errors\r\n")) << flushed.pieces[3];
}

TEST_F(HeapTestRun, NeighbourhoodShowsTheNeighboursThatExist) {
    auto run = NewRun(103, 100, false);
    // Fill byte and size both follow the index, so item 100 must read 100*$64. Item 97 alone is
    // not allocated and shows as (o).
    for (std::uint16_t j = 1; j <= 103; ++j) run->Item(j) = {0, static_cast<std::uint8_t>(j), j, j != 97};
    // Up to five neighbours appear on each side: 95 to 99 before the item, but only 101 to 103
    // after it, where the items end.
    EXPECT_EQ(NeighbourhoodLine(*run, 100), "(95*$5F)(96*$60)(o)(98*$62)(99*$63)[100*$64](101*$65)(102*$66)(103*$67)");
    EXPECT_EQ(NeighbourhoodLine(*run, 2), "(1*$01)[2*$02](3*$03)(4*$04)(5*$05)(6*$06)(7*$07)");
    run->params.NumPointers = 1;
    EXPECT_EQ(NeighbourhoodLine(*run, 1), "[1*$01]");
}

TEST_F(HeapTestRun, CorruptedBlockIsReportedWithItsNeighbourhoodAndBytes) {
    for (bool useEms : {true, false}) {
        auto run = NewRun(200, 12, useEms);
        AllocateAll(*run);
        FreeSome(*run);
        ReallocateSome(*run);
        // The second byte is the one to be damaged, so the item must be allocated and hold at
        // least two bytes.
        std::uint16_t bad = 100;
        while (!run->Item(bad).Allocated || run->Item(bad).Size < 2) ++bad;
        TestItem& item = run->Item(bad);
        BlockAddress(item)[1] = static_cast<unsigned char>(item.Fill ^ 0xFF);
        std::string dump = HexByte(item.Fill) + "  " + HexByte(item.Fill ^ 0xFF) + "  ";
        for (int k = 2; k < item.Size; ++k) dump += HexByte(item.Fill) + "  ";
        captured.Take();

        CheckAll(*run);
        std::string out = captured.Take();
        // The last CR of the expected text already belongs to the statistics line that follows the
        // dump.
        std::string report = "Checking data contents... \r\nError in item " + std::to_string(bad) + "\r\n" +
                             NeighbourhoodLine(*run, bad) + "\r\n" + dump + "\r\n\r";
        EXPECT_EQ(out.substr(0, report.size()), report) << (useEms ? "EMS" : "normal heap");
        EXPECT_NE(out.find("  after data checking, finding 1 errors\r\n"), std::string::npos) << out;
        // The blocks go back while their heap is still open; after the close the second round
        // takes its blocks from the normal heap.
        FreeAll(*run);
        emsheap::EmsHeapClose();
    }
}

}  // namespace
