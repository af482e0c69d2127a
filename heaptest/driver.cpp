/*
 * Exercises a heap by filling a table of blocks with known bytes, freeing and reallocating part of
 * it at random, and checking that the held blocks still contain their fill. RunHeapTest settles
 * the parameters, opens the EMS heap if asked and calls the phases in a fixed order. They share
 * one TestRun, whose items carry size, fill and the Allocated flag from phase to phase. Each phase
 * counts its work and passes a label to TimedPhase, which writes the statistics line.
 */
#include "heaptest/driver.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>

#include "heaptest/interval_timer.h"
#include "heaptest/output.h"
#include "heaptest/replies.h"
#include "platform/rts/numbers.h"
#include "platform/rts/short_string.h"

namespace heaptest {
namespace {

using emsheap::EmsFreeBlock;
using emsheap::EmsGetBlock;

// Items and bytes counted in a phase.
struct PhaseCount {
    // MaxItems, 7000, fits in 16 bits, but the bytes need 32: 7000 blocks of 16384 bytes make
    // 114,688,000.
    std::uint16_t count = 0;
    std::uint32_t totalBytes = 0;

    // FreeSome and FreeAll call this after the block is gone, so freeing an item must leave its
    // Size in place.
    void Add(const TestItem& item) {
        ++count;
        totalBytes += item.Size;
    }
};

// The range is checked on the 64-bit value before narrowing, so 70000 is refused instead of
// wrapping to 4464.
std::optional<std::uint16_t> ArgumentInRange(const char* text, std::uint16_t min, std::uint16_t max) {
    std::optional<std::int64_t> value = ParseWholeNumber(text);
    if (!value || *value < min || *value > max) return std::nullopt;
    return static_cast<std::uint16_t>(*value);
}

std::optional<bool> YesNoArgument(std::string_view text) {
    if (text == "Y" || text == "y") return true;
    if (text == "N" || text == "n") return false;
    return std::nullopt;
}

void ShowProgress(TestRun& run, std::uint16_t i) {
    // Writes every 64th number over the one before it. The carriage return ends no line, hence the
    // flush.
    if (i % 64 != 0) return;
    WriteText(run.out, "\r" + rts::DecimalText(i));
    Flush(run.out);
}

std::string CountLabel(const PhaseCount& c, std::string_view what) {
    return "after " + rts::DecimalText(c.count) + " items " + std::string(what) + " (" +
           rts::DecimalText(c.totalBytes) + " bytes)";
}

// Draws size and fill, allocates the block and fills it.
void AllocateItem(TestRun& run, TestItem& item) {
    // The + 1 keeps a size from being 0 and lets it reach MaxBytes. Size is drawn before fill, and
    // swapping the draws would change the run that a given random sequence produces.
    item.Size = static_cast<std::uint16_t>(RandomBelow(run.random, run.params.MaxBytes) + 1);
    item.Fill = static_cast<std::uint8_t>(RandomBelow(run.random, 256));
    item.Allocated = true;
    // Sets Ptr, from which BlockAddress works, so it must come before the fill.
    EmsGetBlock(item.Ptr, item.Size);
    std::memset(BlockAddress(item), item.Fill, item.Size);
}

void FreeItem(TestItem& item) {
    item.Allocated = false;
    // The size given back has to be the one the block was allocated with.
    EmsFreeBlock(item.Ptr, item.Size);
}

std::string ItemEntry(const TestItem& item) { return rts::DecimalText(item.Size) + "*$" + HexByte(item.Fill); }

// Runs a phase between two readings of the timer and writes its statistics
// line, with the label the phase gives.
template <typename Phase>
void TimedPhase(TestRun& run, Phase phase) {
    std::uint32_t t0 = ReadTimer();
    std::string label = phase();
    // Taken before the statistics are gathered, so their cost stays out of the delay. Progress
    // numbers written inside the phase are part of it.
    std::uint32_t t1 = ReadTimer();
    StatsLine(run, t0, t1, label);
}

}  // namespace

std::optional<TestParameters> GetTestParameters(std::span<const char* const> args, std::FILE* in, std::FILE* out) {
    // Arguments past the third are ignored. With only one or two, those given are dropped and all
    // three values are asked for.
    if (args.size() >= 3) {
        auto numPointers = ArgumentInRange(args[0], 1, MaxItems);
        auto maxBytes = ArgumentInRange(args[1], 1, MaxBlockBytes);
        auto useEms = YesNoArgument(args[2]);
        if (!numPointers || !maxBytes || !useEms) return std::nullopt;
        return TestParameters{*numPointers, *maxBytes, *useEms};
    }
    ReplyInput replies{.stream = in};
    std::optional<std::uint16_t> numPointers =
        AskWord(replies, out, "Number of pointers generated for test", 1, MaxItems);
    std::optional<std::uint16_t> maxBytes;
    std::optional<bool> useEms;
    // Each question is asked only if the one before it got a reply, so an empty useEms stands for
    // input that ended at any prompt, and past that check all three values are present.
    if (numPointers) maxBytes = AskWord(replies, out, "Maximum number of bytes per test array", 1, MaxBlockBytes);
    if (maxBytes) useEms = AskYesNo(replies, out, "Use EMS? ");
    if (!useEms) {
        WriteText(out, "\r\n");
        WriteLine(out, "End of input: no reply to the prompt.");
        return std::nullopt;
    }
    return TestParameters{*numPointers, *maxBytes, *useEms};
}

unsigned char* BlockAddress(const TestItem& item) {
    // The choice follows the state of the heap and not the parameters, so the EMS heap must be
    // open before the first item is allocated and stay open while items are in use.
    if (emsheap::EmsActive()) return emsheap::EmsDeref(static_cast<emsheap::EmsPtr>(item.Ptr));
    return reinterpret_cast<unsigned char*>(item.Ptr);
}

std::string HexByte(std::uint8_t b) {
    static constexpr char digits[] = "0123456789ABCDEF";
    // The high digit comes first: 175 gives 175 / 16 = 10 and 175 % 16 = 15, so "AF".
    return {digits[b / 16], digits[b % 16]};
}

void StatsLine(TestRun& run, std::uint32_t t0, std::uint32_t t1, std::string_view label) {
    rts::ShortString<80> shown(label);
    // The carriage return puts the line over the last progress number. The widths 7, 6, 6 and 5
    // with two blanks between them match the header.
    std::string line = "\r" + rts::PaddedText(emsheap::EmsFreeBytes(), 7) + "  " +
                       rts::PaddedText(emsheap::EmsLargestBlock(), 6) + "  " +
                       rts::PaddedText(emsheap::FreeCount(), 6) + "  " +
                       rts::PaddedText(std::lround(ElapsedMs(t0, t1)), 5) + "  " + shown.str();
    WriteLine(run.out, line);
}

std::string NeighbourhoodLine(const TestRun& run, std::uint16_t i) {
    // Cuts the range to the table: item 3 starts at 1, and item 6998 of 7000 ends at 7000.
    int first = i > 5 ? i - 5 : 1;
    int last = std::min<int>(i + 5, run.params.NumPointers);
    std::string line;
    for (int j = first; j <= last; ++j) {
        const TestItem& item = run.Item(static_cast<std::uint16_t>(j));
        if (j == i) {
            line += "[" + ItemEntry(item) + "]";
        } else if (item.Allocated) {
            line += "(" + ItemEntry(item) + ")";
        } else {
            line += "(o)";
        }
    }
    return line;
}

void DumpItem(TestRun& run, std::uint16_t i) {
    const TestItem& item = run.Item(i);
    const unsigned char* bytes = BlockAddress(item);
    std::string line;
    // Four characters for each byte, so a block of 16384 bytes makes a line of 65536.
    line.reserve(item.Size * 4u);
    for (std::uint16_t k = 0; k < item.Size; ++k) line += HexByte(bytes[k]) + "  ";
    WriteLine(run.out, line);
}

bool CheckItem(TestRun& run, std::uint16_t i) {
    const TestItem& item = run.Item(i);
    const unsigned char* bytes = BlockAddress(item);
    for (std::uint16_t k = 0; k < item.Size; ++k) {
        if (bytes[k] == item.Fill) continue;
        // Leaves the line holding the progress text, so the report does not overwrite it.
        WriteText(run.out, "\r\n");
        WriteLine(run.out, "Error in item " + rts::DecimalText(i));
        WriteLine(run.out, NeighbourhoodLine(run, i));
        DumpItem(run, i);
        // Stops at the first wrong byte, so a damaged item is reported and counted once.
        return true;
    }
    return false;
}

void AllocateAll(TestRun& run) {
    TimedPhase(run, [&] {
        PhaseCount c;
        for (std::uint16_t i = 1; i <= run.params.NumPointers; ++i) {
            AllocateItem(run, run.Item(i));
            c.Add(run.Item(i));
            ShowProgress(run, i);
        }
        return CountLabel(c, "allocated");
    });
}

void FreeSome(TestRun& run) {
    TimedPhase(run, [&] {
        PhaseCount c;
        for (std::uint16_t i = 1; i <= run.params.NumPointers; ++i) {
            // Frees about three items in ten. Allocated is not tested, because AllocateAll has
            // just filled the whole table; running this phase twice in a row could free a block
            // twice.
            if (RandomFraction(run.random) <= 0.3) {
                FreeItem(run.Item(i));
                c.Add(run.Item(i));
            }
            ShowProgress(run, i);
        }
        return CountLabel(c, "deallocated");
    });
}

void ReallocateSome(TestRun& run) {
    TimedPhase(run, [&] {
        PhaseCount c;
        for (std::uint16_t i = 1; i <= run.params.NumPointers; ++i) {
            TestItem& item = run.Item(i);
            // Held items are passed over before the draw, so they use up no random number. Of 7000
            // items about 2100 were freed, and about 630 of those come back here.
            if (item.Allocated) continue;
            if (RandomFraction(run.random) <= 0.3) {
                AllocateItem(run, item);
                c.Add(item);
            }
            ShowProgress(run, i);
        }
        return CountLabel(c, "reallocated");
    });
}

void CheckAll(TestRun& run) {
    // These 26 characters end no line. The statistics line has at least 32 before its label and
    // covers them.
    WriteText(run.out, "Checking data contents... ");
    Flush(run.out);
    TimedPhase(run, [&] {
        std::uint16_t errorCount = 0;
        for (std::uint16_t i = 1; i <= run.params.NumPointers; ++i) {
            // Allocated is tested first, since a freed item has no block to read.
            if (run.Item(i).Allocated && CheckItem(run, i)) ++errorCount;
        }
        return "after data checking, finding " + rts::DecimalText(errorCount) + " errors";
    });
}

void FreeAll(TestRun& run) {
    TimedPhase(run, [&] {
        PhaseCount c;
        for (std::uint16_t i = 1; i <= run.params.NumPointers; ++i) {
            TestItem& item = run.Item(i);
            // Skips the items FreeSome released and ReallocateSome did not take up again.
            if (!item.Allocated) continue;
            FreeItem(item);
            c.Add(item);
            ShowProgress(run, i);
        }
        return CountLabel(c, "deallocated");
    });
}

int RunHeapTest(std::span<const char* const> args, std::FILE* in, std::FILE* out) {
    // Set before any heap call, because AllocateItem does not check whether it got a block.
    emsheap::SetEmsHaltOnError(true);
    std::optional<TestParameters> params = GetTestParameters(args, in, out);
    if (!params) return 1;
    // The run holds the table for all 7000 items whatever number was asked for, so it is kept off
    // the stack.
    auto run = std::make_unique<TestRun>();
    run->params = *params;
    run->out = out;
    if (params->UseEms) emsheap::EmsHeapOpen(EmsHeapBytes, EmsListBytes);
    WriteLine(out, " MemAvl  MaxAvl  FreCnt  Delay");
    // Two equal readings, as nothing has been timed yet; the line gives the heap figures that
    // later ones are compared with.
    StatsLine(*run, 0, 0, "initially");
    AllocateAll(*run);
    FreeSome(*run);
    ReallocateSome(*run);
    CheckAll(*run);
    FreeAll(*run);
    Flush(out);
    return 0;
}

}  // namespace heaptest
