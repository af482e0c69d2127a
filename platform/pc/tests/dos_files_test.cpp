// File handles and directory search of the PC's DOS on a scratch host
// directory that is drive C:.
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "platform/pc/dos_kernel.h"
#include "platform/pc/testing/scenario.h"
#include "testing/scratch_dir.h"

namespace pc {
namespace {

using dos::DosError;
using testing::Scenario;

// Calls the file services of interrupt 21h as a guest program would and compares the returned
// registers, guest memory and host directory with what is expected. A test puts files into a
// scratch directory that is also the working directory, then hands Run a body that issues calls
// through the register helpers. Each Run builds a new Scenario, while the host files last for the
// whole test, so a later Run sees what an earlier one left. Names and data share one 256-byte
// guest buffer, so the order of calls matters: placing a name overwrites the start of it.
constexpr std::uint16_t Error(DosError e) { return static_cast<std::uint16_t>(e); }

// GoogleTest constructs a new fixture for each test, so files made in one test are not in the
// directory of the next. The working directory belongs to the whole process, so two of these tests
// cannot run at once on threads of one process.
class DosFiles : public ::testing::Test {
protected:
    void SetUp() override {
        // With a null buffer and size 0, getcwd allocates the string itself with malloc, which is
        // why TearDown releases it with free.
        previous_ = getcwd(nullptr, 0);
        // A fatal failure in SetUp keeps the test body from running, so no test works in the
        // directory the process was started from.
        ASSERT_EQ(chdir(dir_.path().c_str()), 0);
    }
    void TearDown() override {
        // Members are destroyed after TearDown, so the process has left the scratch directory
        // before dir_ goes away.
        ASSERT_EQ(chdir(previous_), 0);
        free(previous_);
    }

    // Runs body as a program whose data segment holds a buffer of 256 bytes.
    void Run(const std::function<void(Process&, FarPtr buffer)>& body) {
        // The scenario lives for this one call. scenario_ lends it to the body, which reads the
        // screen and printer output through it, and is cleared before the object dies.
        Scenario s;
        scenario_ = &s;
        // An ASSERT that fails inside body returns from that lambda alone, so the checks a test
        // makes after Run are still carried out.
        s.RunProgram("TEST", [&](Process& p) { body(p, p.AllocateData(256)); });
        scenario_ = nullptr;
    }
    // Returns the registers as the call leaves them. Where a test expects a refusal, it looks for
    // the carry flag and the error code in AX.
    static ServiceRegs Dos(Process& p, const ServiceRegs& in) { return CallService(p.m, 0x21, in); }
    // A call with DS:DX at a name placed in the buffer.
    static ServiceRegs Named(Process& p, FarPtr buffer, std::uint16_t ax, const std::string& name,
                             std::uint16_t cx = 0) {
        // The name takes at most the first half of the buffer, so tests that need a second area
        // beside a long name put it at offset 128. Data left at the start of the buffer by an
        // earlier call is lost here.
        p.m.memory.SetAsciiz(buffer, name, 128);
        return Dos(p, {.ax = ax, .cx = cx, .dx = OffsetOf(buffer), .ds = SegmentOf(buffer)});
    }
    static ServiceRegs Transfer(Process& p, std::uint8_t function, std::uint16_t handle, FarPtr buffer,
                                std::uint16_t count) {
        // The same registers serve reads (3Fh) and writes (40h). On return AX is the count moved,
        // or the error code if carry is set.
        return Dos(
            p, {.ax = WithAh(function), .bx = handle, .cx = count, .dx = OffsetOf(buffer), .ds = SegmentOf(buffer)});
    }

    static std::uint32_t Seek(Process& p, std::uint16_t handle, std::uint8_t origin, std::int32_t distance) {
        // The signed distance travels as its two's complement in CX:DX. For example, -5 becomes
        // FFFFFFFBh, which is CX = FFFFh and DX = FFFBh.
        const auto d = static_cast<std::uint32_t>(distance);
        const ServiceRegs out = Dos(p, {.ax = WithAh(0x42, origin),
                                        .bx = handle,
                                        .cx = static_cast<std::uint16_t>(d >> 16),
                                        .dx = static_cast<std::uint16_t>(d)});
        // ASSERT needs a function that returns void, so this helper and those below that return a
        // value use EXPECT and carry on after a failure.
        EXPECT_FALSE(out.Carry());
        // The new position comes back in DX:AX. A seek of 0 from origin 1 therefore asks for the
        // position without moving it.
        return (std::uint32_t{out.dx} << 16) | out.ax;
    }
    // The bytes a read of count bytes gives.
    static std::vector<std::uint8_t> Read(Process& p, std::uint16_t handle, FarPtr buffer, std::uint16_t count) {
        const ServiceRegs out = Transfer(p, 0x3F, handle, buffer, count);
        EXPECT_FALSE(out.Carry());
        // AX, not the count asked for, sets the length, so a short read gives a short vector and a
        // read at the end gives an empty one. The bytes are copied out, so the next read may reuse
        // the same guest buffer.
        const auto bytes = p.m.memory.Bytes(LinearOf(buffer), out.ax);
        return {bytes.begin(), bytes.end()};
    }
    // A buffer of that many bytes in a memory block of DOS, the program's own
    // block cut to 64 KiB to make room.
    static FarPtr Block(Process& p, std::uint16_t bytes) {
        // Function 4Ah sets the block at the PSP to 1000h paragraphs of 16 bytes. Without this,
        // the program's block might leave no memory for the request that follows.
        EXPECT_FALSE(Dos(p, {.ax = WithAh(0x4A), .bx = 0x1000, .es = p.psp}).Carry());
        // The extra paragraph covers the remainder of the division: 4099 bytes ask for 256 + 1 =
        // 257 paragraphs, which is 4112 bytes.
        const ServiceRegs out = Dos(p, {.ax = WithAh(0x48), .bx = static_cast<std::uint16_t>(bytes / 16 + 1)});
        EXPECT_FALSE(out.Carry());
        // The block starts at offset 0 of its segment, so even the largest piece used here, F000h
        // bytes, does not run past the end of the segment.
        return MakeFar(out.ax, 0);
    }
    static std::uint16_t Open(Process& p, FarPtr buffer, const std::string& name, std::uint8_t mode) {
        // The low bits of mode are the access code: 0 reads, 1 writes and 2 does both. The name
        // stays at the start of the buffer until something else is put there.
        const ServiceRegs out = Named(p, buffer, WithAh(0x3D, mode), name);
        EXPECT_FALSE(out.Carry());
        return out.ax;
    }
    // Bytes that differ from their neighbours and repeat at no power of two.
    static std::vector<std::uint8_t> Pattern(std::size_t count, std::size_t from = 0) {
        std::vector<std::uint8_t> bytes(count);
        // Each byte depends on its place in the file, so a test gets the bytes expected at any
        // position by passing that position as from. The values repeat after 251 bytes, so data
        // taken 65536 bytes too far on differs: 65536 % 251 is 25, and 25 * 7 shifts every value
        // by 175.
        for (std::size_t i = 0; i < count; ++i) bytes[i] = static_cast<std::uint8_t>((from + i) * 7 % 251);
        return bytes;
    }

    testing_support::ScratchDir dir_{'f'};
    // Set only while Run is executing its program, and null at other times.
    Scenario* scenario_ = nullptr;

private:
    // Owned by the fixture from SetUp to TearDown.
    char* previous_ = nullptr;
};

TEST_F(DosFiles, AFileIsCreatedWrittenSeekedReadAndClosedThroughItsHandle) {
    Run([&](Process& p, FarPtr buffer) {
        // The name is given in lower case, and the check at the end of the test finds the host
        // file as DATA.TXT.
        const ServiceRegs created = Named(p, buffer, WithAh(0x3C), "c:\\data.txt");
        ASSERT_FALSE(created.Carry());
        EXPECT_EQ(created.ax, 5) << "the first handle after the standard ones";
        const std::uint16_t handle = created.ax;
        p.m.memory.SetText(buffer, "0123456789");
        const ServiceRegs written = Transfer(p, 0x40, handle, buffer, 10);
        EXPECT_FALSE(written.Carry());
        EXPECT_EQ(written.ax, 10);

        // Inside this test the type hides the fixture's Seek helper. The loop makes the call
        // itself anyway, since the helper expects carry to be clear and some of these seeks must
        // fail.
        struct Seek {
            const char* name;
            std::uint8_t origin;
            std::int32_t distance;
            bool carry;
            std::uint32_t position;  // or the error
        };
        // The rows depend on their order, as each starts where the one before left off. The 10
        // bytes written put the end at 10, so the positions run 3, 3 + 2 = 5, 5 - 4 = 1, 10 - 2 =
        // 8 and 10 + 6 = 16. The two refused seeks must leave 16 for the last row to find.
        const Seek seeks[] = {
            {"from the start", 0, 3, false, 3},
            {"from here", 1, 2, false, 5},
            {"back from here", 1, -4, false, 1},
            {"from the end", 2, -2, false, 8},
            {"past the end", 2, 6, false, 16},
            {"before the start", 0, -1, true, Error(DosError::InvalidFunction)},
            {"an origin DOS does not know", 3, 2, true, Error(DosError::InvalidFunction)},
            {"a failed seek leaves the position", 1, 0, false, 16},
        };
        for (const Seek& c : seeks) {
            SCOPED_TRACE(c.name);
            const auto distance = static_cast<std::uint32_t>(c.distance);
            const ServiceRegs out = Dos(p, {.ax = WithAh(0x42, c.origin),
                                            .bx = handle,
                                            .cx = static_cast<std::uint16_t>(distance >> 16),
                                            .dx = static_cast<std::uint16_t>(distance)});
            EXPECT_EQ(out.Carry(), c.carry);
            if (c.carry) {
                // A refused seek reports its error in AX alone, so DX is left out of the
                // comparison.
                EXPECT_EQ(out.ax, c.position);
            } else {
                EXPECT_EQ((std::uint32_t{out.dx} << 16) | out.ax, c.position);
            }
        }
        Dos(p, {.ax = WithAh(0x42, 0), .bx = handle, .cx = 0, .dx = 6});
        // The digits written before still lie at the start of the buffer. Reading to offset 100
        // shows that the bytes came from the file.
        const ServiceRegs read = Transfer(p, 0x3F, handle, FarAdd(buffer, 100), 10);
        EXPECT_FALSE(read.Carry());
        EXPECT_EQ(read.ax, 4) << "only what is left";
        EXPECT_EQ(p.m.memory.Asciiz(FarAdd(buffer, 100), 4), "6789");
        EXPECT_EQ(Transfer(p, 0x3F, handle, buffer, 10).ax, 0) << "at the end";

        EXPECT_FALSE(Dos(p, {.ax = WithAh(0x3E), .bx = handle}).Carry());
        // The first close gives the handle up, so closing it again must be refused like a handle
        // that was never opened.
        const ServiceRegs again = Dos(p, {.ax = WithAh(0x3E), .bx = handle});
        EXPECT_TRUE(again.Carry());
        EXPECT_EQ(again.ax, Error(DosError::InvalidHandle));
    });
    // Exactly 10 bytes also shows that seeking to position 16 without writing there did not make
    // the file longer.
    EXPECT_EQ(dir_.Read("DATA.TXT"), (std::vector<std::uint8_t>{'0', '1', '2', '3', '4', '5', '6', '7', '8', '9'}));
}

TEST_F(DosFiles, ReadsInPiecesGiveTheWholeFileAndEndShort) {
    // This is 132306 bytes. None of the piece sizes below divides it, so each case ends with a
    // short piece.
    constexpr std::size_t FileBytes = 2 * 0x10000 + 1234;  // past two blocks read ahead
    dir_.Write("DATA.BIN", Pattern(FileBytes));
    struct Case {
        const char* name;
        std::uint8_t mode;
        std::uint16_t piece;
    };
    // 65536 is 15 * 4099 + 4051, so with pieces of 4099 bytes the sixteenth starts before the 64
    // KiB boundary and ends after it. Each kind of handle is read with both small and very large
    // pieces.
    const Case cases[] = {
        {"small pieces, read-only", 0, 200},           {"pieces that straddle each block, read-only", 0, 4099},
        {"the largest pieces, read-only", 0, 0xF000},  {"small pieces, read/write", 2, 200},
        {"the largest pieces, read/write", 2, 0xF000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Run([&](Process& p, FarPtr name) {
            const std::uint16_t handle = Open(p, name, "DATA.BIN", c.mode);
            // The larger pieces do not fit the 256-byte buffer, so the data gets a DOS memory
            // block of its own.
            const FarPtr buffer = Block(p, c.piece);
            std::vector<std::uint8_t> all;
            std::vector<std::uint8_t> piece;
            std::size_t last = 0;
            // An empty read ends the loop, so last keeps the length of the final piece that held
            // data: 132306 % 200 = 106 for the small pieces and 132306 % 61440 = 9426 for the
            // largest.
            while (!(piece = Read(p, handle, buffer, c.piece)).empty()) {
                last = piece.size();
                all.insert(all.end(), piece.begin(), piece.end());
            }
            EXPECT_EQ(all, Pattern(FileBytes));
            EXPECT_EQ(last, FileBytes % c.piece) << "the last piece short";
            // The position must equal the bytes delivered, however far ahead the file was read.
            EXPECT_EQ(Seek(p, handle, 1, 0), FileBytes);
            EXPECT_TRUE(Read(p, handle, buffer, c.piece).empty()) << "still at the end";
        });
    }
}

TEST_F(DosFiles, SeeksWithinAndOutsideTheBlockReadAheadReadTheBytesThere) {
    constexpr std::int32_t FileBytes = 200000;
    dir_.Write("DATA.BIN", Pattern(FileBytes));
    struct Step {
        const char* name;
        std::uint8_t origin;
        std::int32_t distance;
        std::uint32_t position;
        std::uint16_t got;  // of 16 bytes read there
    };
    // The rows run in order, and each read moves the position before the next seek. After the
    // first row it is 16, so 1000 further is 1016; after the read at 10 it is 26, so 20 back is 6.
    const Step steps[] = {
        {"the start", 0, 0, 0, 16},
        {"forward within the block", 1, 1000, 1016, 16},
        {"forward past the block", 0, 150000, 150000, 16},
        {"back into the first block", 0, 10, 10, 16},
        {"back from here", 1, -20, 6, 16},
        {"short of the end", 2, -5, FileBytes - 5, 5},
        {"the end", 2, 0, FileBytes, 0},
        {"the last block again", 2, -70000, FileBytes - 70000, 16},
    };
    Run([&](Process& p, FarPtr buffer) {
        const std::uint16_t handle = Open(p, buffer, "DATA.BIN", 0);
        for (const Step& s : steps) {
            SCOPED_TRACE(s.name);
            EXPECT_EQ(Seek(p, handle, s.origin, s.distance), s.position);
            // Pattern starts at the expected position, so the right number of bytes from the wrong
            // place fails too.
            EXPECT_EQ(Read(p, handle, buffer, 16), Pattern(s.got, s.position));
            // The position moves on by the bytes received, not by the 16 asked for: after the read
            // 5 short of the end it is 200000, not 200011.
            EXPECT_EQ(Seek(p, handle, 1, 0), s.position + s.got);
        }
    });
}

TEST_F(DosFiles, AReadAfterAWriteOrTruncationThroughAnotherHandleSeesIt) {
    constexpr std::uint32_t At = 1000;  // within the block the reader has read ahead
    struct Case {
        const char* name;
        std::function<void(Process&, FarPtr buffer)> change;
        std::vector<std::uint8_t> seen;  // by a read of 4 bytes at At
    };
    // Each change runs between the reader's seek and its next read. The first closes its writer
    // before that read. The second cuts the file to nothing, so the reader at 1000 is past the end
    // and gets no bytes.
    const Case cases[] = {
        {"a write there through a read/write handle",
         [](Process& p, FarPtr buffer) {
             const std::uint16_t writer = Open(p, buffer, "DATA.BIN", 2);
             Seek(p, writer, 0, At);
             p.m.memory.SetText(buffer, "NEW!");
             EXPECT_EQ(Transfer(p, 0x40, writer, buffer, 4).ax, 4);
             Dos(p, {.ax = WithAh(0x3E), .bx = writer});
         },
         {'N', 'E', 'W', '!'}},
        {"the file created anew",
         [](Process& p, FarPtr buffer) {
             const ServiceRegs made = Named(p, buffer, WithAh(0x3C), "DATA.BIN");
             ASSERT_FALSE(made.Carry());
             Dos(p, {.ax = WithAh(0x3E), .bx = made.ax});
         },
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Both changes alter the host file, so each case starts from a newly written one.
        dir_.Write("DATA.BIN", Pattern(100000));
        Run([&](Process& p, FarPtr buffer) {
            const std::uint16_t reader = Open(p, buffer, "DATA.BIN", 0);
            // This first read has the reader fetch the block that also covers At. Without it, the
            // later read would have no old data to return by mistake.
            EXPECT_EQ(Read(p, reader, buffer, 16), Pattern(16));
            Seek(p, reader, 0, At);
            c.change(p, buffer);
            // The writer's text still lies at the start of the buffer, so the read goes to offset
            // 100, where only bytes from the file can match.
            EXPECT_EQ(Read(p, reader, FarAdd(buffer, 100), 4), c.seen);
        });
    }
}

TEST_F(DosFiles, AFileGrownFromTheHostIsReadOnToItsNewEnd) {
    struct Case {
        const char* name;
        std::uint16_t before;  // bytes read before the file grows
    };
    // The file starts with 100 bytes, so asking for 256 meets its end, while asking for 40 leaves
    // 60 unread.
    const Case cases[] = {{"read to its end", 256}, {"read partly", 40}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        dir_.Write("GROWS.BIN", Pattern(100));
        Run([&](Process& p, FarPtr buffer) {
            const std::uint16_t handle = Open(p, buffer, "GROWS.BIN", 0);
            const std::size_t first = std::min<std::size_t>(c.before, 100);
            EXPECT_EQ(Read(p, handle, buffer, c.before), Pattern(first));
            // The longer pattern begins with the same 100 bytes, so to the open handle the file
            // has only grown.
            dir_.Write("GROWS.BIN", Pattern(150));
            // After a full read this expects the 50 new bytes. After a partial one it expects 110
            // bytes from position 40, across the old end at 100.
            EXPECT_EQ(Read(p, handle, buffer, 256), Pattern(150 - first, first));
        });
    }
}

TEST_F(DosFiles, AWriteThroughAReadOnlyHandleIsRefused) {
    dir_.WriteText("KEPT.TXT", "kept");
    Run([&](Process& p, FarPtr buffer) {
        const std::uint16_t handle = Open(p, buffer, "KEPT.TXT", 0);
        // The buffer still starts with the name, so a write let through would put "KEPT" in
        // capitals over "kept", and both checks below would notice.
        const ServiceRegs written = Transfer(p, 0x40, handle, buffer, 4);
        EXPECT_TRUE(written.Carry());
        EXPECT_EQ(written.ax, Error(DosError::AccessDenied));
        // Getting all four letters also shows that the refused write did not move the position.
        EXPECT_EQ(Read(p, handle, buffer, 10), (std::vector<std::uint8_t>{'k', 'e', 'p', 't'}));
    });
    EXPECT_EQ(dir_.Read("KEPT.TXT"), (std::vector<std::uint8_t>{'k', 'e', 'p', 't'}));
}

TEST_F(DosFiles, AReadAtTheLastPositionADosFileCanNameEndsThereOnlyWhereTheHostFileDoes) {
    constexpr std::uint64_t MaxFileBytes = 0xFFFFFFFF;  // 4 GiB - 1
    struct Case {
        const char* name;
        std::uint64_t size;  // of the sparse host file
        bool fault;          // of the read that finds no room left
    };
    const Case cases[] = {
        {"a full DOS file: its end", MaxFileBytes, false},
        {"a host file past what DOS can name: a read fault", MaxFileBytes + 101, true},
    };
    const std::string path = dir_ / "BIG.DAT";
    for (const Case& c : cases) {
        dir_.WriteText("BIG.DAT", "");
        // truncate lengthens the empty file to the wanted size without writing data, so the file
        // takes next to no disk space where sparse files are supported.
        if (truncate(path.c_str(), static_cast<off_t>(c.size)) != 0) {
            GTEST_SKIP() << "this file system holds no sparse file of " << c.size << " bytes";
        }
        for (const std::uint8_t mode : {0, 2}) {
            SCOPED_TRACE(std::string(c.name) + (mode == 0 ? ", read-only" : ", read/write"));
            Run([&](Process& p, FarPtr buffer) {
                const std::uint16_t handle = Open(p, buffer, "BIG.DAT", mode);
                Seek(p, handle, 0, INT32_MAX);
                // One seek moves by a signed 32-bit distance, so FFFFFFFBh is reached in two
                // steps: 2147483647 from the start, then 2147483644 more.
                Seek(p, handle, 1, static_cast<std::int32_t>(MaxFileBytes - 4 - INT32_MAX));
                // The larger host file has 105 bytes left here, yet only 4 may be given, because
                // the position after them must still fit in 32 bits.
                EXPECT_EQ(Read(p, handle, buffer, 10).size(), 4u) << "the bytes a DOS file holds";
                EXPECT_EQ(Seek(p, handle, 1, 0), MaxFileBytes) << "a position DOS can name";
                // Both files are now at position FFFFFFFFh. The full DOS file really ends there,
                // while the larger one has 101 bytes the program cannot reach. The fault keeps the
                // program from taking the cut for the end of the file.
                const ServiceRegs last = Transfer(p, 0x3F, handle, buffer, 10);
                EXPECT_EQ(last.Carry(), c.fault);
                EXPECT_EQ(last.ax, c.fault ? Error(DosError::DiskRead) : 0);
                EXPECT_TRUE(Read(p, handle, buffer, 0).empty()) << "a read of nothing is no fault";
            });
        }
    }
}

TEST_F(DosFiles, AFileEndsWhereADosFileMustEnd) {
    constexpr std::uint64_t MaxFileBytes = 0xFFFFFFFF;  // 4 GiB - 1
    struct Case {
        const char* name;
        std::uint64_t size;     // of the sparse host file
        bool seekFails;         // to its end
        std::uint16_t written;  // of 10 bytes there
    };
    // With room for 4 bytes, a write of 10 is cut to 4, and with none it writes 0. The end of the
    // oversized file, 4294967396, does not fit in DX:AX, so the seek itself must fail and no write
    // is tried.
    const Case cases[] = {
        {"a DOS file with room for 4 more bytes", MaxFileBytes - 4, false, 4},
        {"a full DOS file", MaxFileBytes, false, 0},
        {"a host file past what DOS can name", MaxFileBytes + 101, true, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = dir_ / "BIG.DAT";
        dir_.WriteText("BIG.DAT", "");
        ASSERT_EQ(truncate(path.c_str(), static_cast<off_t>(c.size)), 0);
        Run([&](Process& p, FarPtr buffer) {
            const ServiceRegs opened = Named(p, buffer, WithAh(0x3D, 2), "BIG.DAT");
            ASSERT_FALSE(opened.Carry());
            const ServiceRegs end = Dos(p, {.ax = WithAh(0x42, 2), .bx = opened.ax, .cx = 0, .dx = 0});
            EXPECT_EQ(end.Carry(), c.seekFails);
            if (c.seekFails) {
                EXPECT_EQ(end.ax, Error(DosError::InvalidFunction));
            } else {
                EXPECT_EQ((std::uint32_t{end.dx} << 16) | end.ax, c.size);
                const ServiceRegs written = Transfer(p, 0x40, opened.ax, buffer, 10);
                // A file that is full shows as a short count with carry clear, not as an error.
                EXPECT_FALSE(written.Carry());
                EXPECT_EQ(written.ax, c.written);
            }
            Dos(p, {.ax = WithAh(0x3E), .bx = opened.ax});
        });
        // The keyword struct is needed because the function stat hides the type of the same name.
        struct stat st {};
        ASSERT_EQ(stat(path.c_str(), &st), 0);
        EXPECT_EQ(static_cast<std::uint64_t>(st.st_size), c.size + c.written)
            << "nothing written at the size modulo 2^32";
    }
}

TEST_F(DosFiles, CreateNewMakesAFileOnlyWhereThereIsNone) {
    dir_.WriteText("THERE.TXT", "kept");
    Run([&](Process& p, FarPtr buffer) {
        const ServiceRegs made = Named(p, buffer, WithAh(0x5B), "NEW.TXT");
        ASSERT_FALSE(made.Carry());
        Dos(p, {.ax = WithAh(0x3E), .bx = made.ax});
        // The lower-case name must count as the existing THERE.TXT. Otherwise a second file would
        // appear on a host that tells letter case apart.
        const ServiceRegs refused = Named(p, buffer, WithAh(0x5B), "there.txt");
        EXPECT_TRUE(refused.Carry());
        EXPECT_EQ(refused.ax, Error(DosError::AccessDenied));
    });
    EXPECT_TRUE(dir_.Exists("NEW.TXT"));
    EXPECT_EQ(dir_.Read("THERE.TXT"), (std::vector<std::uint8_t>{'k', 'e', 'p', 't'}));
}

TEST_F(DosFiles, TheFullNameOfAFileIsOneByWhateverNameOrLinkReachesIt) {
    dir_.WriteText("SUB/B.TXT", "b");
    ASSERT_EQ(symlink("SUB/B.TXT", (dir_ / "LINK.TXT").c_str()), 0);
    ASSERT_EQ(symlink("SUB", (dir_ / "DIRLINK").c_str()), 0);
    // This link leads out of the directory that is drive C:, so its target has no name on the
    // drive, and the link keeps its own name in the table below.
    ASSERT_EQ(symlink("/", (dir_ / "OUT").c_str()), 0);
    struct Case {
        const char* name;
        const char* full;
    };
    // Links within the drive give the name of what they lead to, and steps of one dot disappear.
    // The last file need not exist, as new.txt shows, and a device name is treated like any other
    // name.
    const Case cases[] = {
        {"sub\\b.txt", "C:\\SUB\\B.TXT"},
        {".\\SUB\\.\\B.TXT", "C:\\SUB\\B.TXT"},
        {"C:\\LINK.TXT", "C:\\SUB\\B.TXT"},
        {"dirlink\\b.txt", "C:\\SUB\\B.TXT"},
        {"new.txt", "C:\\NEW.TXT"},
        {"OUT", "C:\\OUT"},
        {"PRN:", "C:\\PRN:"},
    };
    Run([&](Process& p, FarPtr buffer) {
        // The answer goes to the second half of the buffer, so it does not overwrite the name
        // being resolved.
        const FarPtr full = FarAdd(buffer, 128);
        // Function 60h takes the name at DS:SI and writes the full name at ES:DI, so Named, which
        // passes DS:DX, does not fit.
        auto fullName = [&](const char* name) {
            p.m.memory.SetAsciiz(buffer, name, 128);
            return Dos(p, {.ax = WithAh(0x60),
                           .si = OffsetOf(buffer),
                           .di = OffsetOf(full),
                           .ds = SegmentOf(buffer),
                           .es = SegmentOf(full)});
        };
        for (const Case& c : cases) {
            SCOPED_TRACE(c.name);
            EXPECT_FALSE(fullName(c.name).Carry());
            EXPECT_EQ(p.m.memory.Asciiz(full, 128), c.full);
        }
        // A missing file still has a full name, but a missing directory on the way to it is an
        // error.
        const ServiceRegs out = fullName("NODIR\\B.TXT");
        EXPECT_TRUE(out.Carry());
        EXPECT_EQ(out.ax, Error(DosError::PathNotFound));
    });
}

TEST_F(DosFiles, DeviceInformationTellsADeviceFromAFile) {
    dir_.WriteText("A.TXT", "a");
    Run([&](Process& p, FarPtr buffer) {
        // For a file the low bits of DX hold the drive, counted from A: as 0, so C: gives 2. For a
        // device bit 7 is set, which gives 80h.
        for (const auto& [name, info] : {std::pair{"A.TXT", 2}, std::pair{"PRN", 0x80}, std::pair{"AUX", 0x80}}) {
            SCOPED_TRACE(name);
            const ServiceRegs opened = Named(p, buffer, WithAh(0x3D), name);
            ASSERT_FALSE(opened.Carry());
            const ServiceRegs out = Dos(p, {.ax = WithAh(0x44, 0), .bx = opened.ax});
            EXPECT_FALSE(out.Carry());
            EXPECT_EQ(out.dx, info);
            Dos(p, {.ax = WithAh(0x3E), .bx = opened.ax});
        }
        // 19 is within the program's handle table but has not been opened.
        EXPECT_TRUE(Dos(p, {.ax = WithAh(0x44, 0), .bx = 19}).Carry()) << "no such handle";
    });
}

TEST_F(DosFiles, NamesThatCannotBeOpenedFailWithTheirError) {
    dir_.WriteText("THERE.TXT", "x");
    // These directories exist so that a wrong reading of the dots would succeed: if "..." were
    // skipped as ".", SUB\...\DEEP\HERE.TXT would reach this file.
    dir_.WriteText("SUB/DEEP/HERE.TXT", "x");
    struct Case {
        const char* name;
        std::string file;
        std::uint16_t error;
    };
    // Names that climb above the root must fail instead of stopping at it, where THERE.TXT would
    // be found. D: is no drive at all, whereas A: is a known drive that cannot be read, so its
    // error comes by way of the critical error handler.
    const Case cases[] = {
        {"missing", "MISSING.TXT", Error(DosError::FileNotFound)},
        {"above the root", "..\\THERE.TXT", Error(DosError::PathNotFound)},
        {"above the root from a directory", "SUB\\..\\..\\THERE.TXT", Error(DosError::PathNotFound)},
        {"the root itself", "C:\\", Error(DosError::PathNotFound)},
        {"three dots as a directory", "...\\THERE.TXT", Error(DosError::PathNotFound)},
        {"three dots below a directory", "SUB\\...\\DEEP\\HERE.TXT", Error(DosError::PathNotFound)},
        {"four dots as the file", "SUB\\....", Error(DosError::PathNotFound)},
        {"a drive that is not there", "D:THERE.TXT", Error(DosError::InvalidDrive)},
        {"a diskette drive: the critical error fails the call", "A:THERE.TXT", Error(DosError::FailOnCritical)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Run([&](Process& p, FarPtr buffer) {
            const ServiceRegs out = Named(p, buffer, WithAh(0x3D, 0), c.file);
            EXPECT_TRUE(out.Carry());
            EXPECT_EQ(out.ax, c.error);
        });
    }
    // These use the same steps but stay within the drive: the last goes down two directories and
    // up two, and ends at the root.
    for (const char* name : {"c:/there.txt", "SUB\\..\\THERE.TXT", "SUB\\DEEP\\..\\..\\.\\THERE.TXT"}) {
        Run([&](Process& p, FarPtr buffer) {
            const ServiceRegs out = Named(p, buffer, WithAh(0x3D, 0), name);
            EXPECT_FALSE(out.Carry()) << name << ": any letter case, either slash, and .. within drive C:";
        });
    }
}

TEST_F(DosFiles, AnAccessCodeOtherThanReadWriteOrBothIsRefused) {
    dir_.WriteText("THERE.TXT", "x");
    Run([&](Process& p, FarPtr buffer) {
        // The access code is the low three bits. 43h has a sharing mode above an access code of 3,
        // so those bits must not hide the bad code.
        for (const std::uint8_t mode : {0x03, 0x04, 0x07, 0x43}) {
            SCOPED_TRACE(mode);
            const ServiceRegs out = Named(p, buffer, WithAh(0x3D, mode), "THERE.TXT");
            EXPECT_TRUE(out.Carry());
            EXPECT_EQ(out.ax, Error(DosError::InvalidAccess));
        }
        // The sharing bits above the access code leave it as it is.
        const std::uint16_t handle = Open(p, buffer, "THERE.TXT", 0x42);
        p.m.memory.SetText(buffer, "y");
        // The write proves that 42h was taken as access code 2, read and write, with the sharing
        // bits set aside.
        EXPECT_EQ(Transfer(p, 0x40, handle, buffer, 1).ax, 1);
    });
    EXPECT_EQ(dir_.Read("THERE.TXT"), std::vector<std::uint8_t>{'y'});
}

TEST_F(DosFiles, ANewFileIsNotMadeWithACharacterDosRefusesInNames) {
    for (const std::string name :
         {"B*.TXT", "Q?.TXT", "A|B", "<X>", "\"Q.TXT\"", "A+B", "SUB\\A;B", "TAB\tX", "...", "...."}) {
        SCOPED_TRACE(name);
        // Both ways of creating a file, 3Ch and 5Bh, must refuse the name with the same error.
        for (const std::uint8_t function : {0x3C, 0x5B}) {
            Run([&](Process& p, FarPtr buffer) {
                const ServiceRegs out = Named(p, buffer, WithAh(function, 0), name);
                EXPECT_TRUE(out.Carry());
                EXPECT_EQ(out.ax, Error(DosError::PathNotFound));
            });
        }
    }
    EXPECT_EQ(dir_.Names(), std::vector<std::string>{});
    // Every other character makes its file, those from 80h on too, and devices stay devices.
    for (const std::string name : {"A-B_C.TXT", "{~}!.$$$", "\x82X.TXT", "NUL", "PRN:"}) {
        Run([&](Process& p, FarPtr buffer) {
            const ServiceRegs out = Named(p, buffer, WithAh(0x3C, 0), name);
            EXPECT_FALSE(out.Carry()) << name;
        });
    }
    EXPECT_EQ(dir_.Names(), (std::vector<std::string>{"A-B_C.TXT", "{~}!.$$$", "\x82X.TXT"}));
}

TEST_F(DosFiles, DeleteRemovesAFileAndNothingElse) {
    dir_.WriteText("GONE.TXT", "x");
    dir_.WriteText("SUB/KEPT.TXT", "x");
    // A link is opened as the file it leads to: deleting it would leave that file behind under its own name.
    ASSERT_EQ(symlink("SUB/KEPT.TXT", (dir_ / "LINK.TXT").c_str()), 0);
    struct Case {
        const char* name;
        std::uint16_t error;  // 0 for a file removed
    };
    // The order matters for the first two rows: the file is removed under its lower-case name,
    // then must be missing under its upper-case one. SUB\*.TXT would match KEPT.TXT if wildcards
    // were expanded, so its error shows that delete takes them literally.
    const Case cases[] = {
        {"gone.txt", 0},
        {"GONE.TXT", Error(DosError::FileNotFound)},
        {"SUB", Error(DosError::AccessDenied)},
        {"LINK.TXT", Error(DosError::AccessDenied)},
        {"SUB\\*.TXT", Error(DosError::FileNotFound)},
        {"NUL", Error(DosError::FileNotFound)},
        {"NODIR\\A.TXT", Error(DosError::PathNotFound)},
    };
    for (const Case& c : cases) {
        Run([&](Process& p, FarPtr buffer) {
            const ServiceRegs out = Named(p, buffer, WithAh(0x41, 0), c.name);
            EXPECT_EQ(out.Carry(), c.error != 0) << c.name;
            if (c.error != 0) {
                EXPECT_EQ(out.ax, c.error) << c.name;
            }
        });
    }
    // The link itself must remain as well as the file it leads to.
    EXPECT_EQ(dir_.Names(), (std::vector<std::string>{"LINK.TXT", "SUB"}));
    EXPECT_TRUE(dir_.Exists("SUB/KEPT.TXT"));
}

TEST_F(DosFiles, HandlesOutOfRangeOrUnusedAreRefused) {
    Run([&](Process& p, FarPtr buffer) {
        // Close (3Eh) and seek (42h) also take their handle in BX, so Transfer can issue all four
        // functions.
        for (const std::uint8_t function : {0x3E, 0x3F, 0x40, 0x42}) {
            // Handles 0 to 4 are open from the start, so 5 is the first unused one. 19 is the last
            // slot of the table, 20 the first number beyond it, and FFFFh the largest a register
            // can hold.
            for (const std::uint16_t handle :
                 {std::uint16_t{5}, std::uint16_t{19}, std::uint16_t{20}, std::uint16_t{0xFFFF}}) {
                SCOPED_TRACE(::testing::Message() << std::hex << int{function} << " handle " << handle);
                const ServiceRegs out = Transfer(p, function, handle, buffer, 1);
                EXPECT_TRUE(out.Carry());
                EXPECT_EQ(out.ax, Error(DosError::InvalidHandle));
            }
        }
    });
}

TEST_F(DosFiles, TheDevicesAreOpenedByNameWithAnyExtensionOrDirectory) {
    Run([&](Process& p, FarPtr buffer) {
        struct Case {
            const char* name;
            std::string file;
        };
        // CON.TXT is given in a directory that does not exist and must still open the console. The
        // trailing colon is accepted as part of a device name.
        for (const Case& c :
             {Case{"NUL", "nul"}, Case{"CON", "C:\\SUB\\CON.TXT"}, Case{"PRN", "prn"}, Case{"LPT1", "LPT1.DOC"},
              Case{"PRN", "prn:"}, Case{"LPT1", "Lpt1:"}, Case{"NUL", "NUL:"}}) {
            SCOPED_TRACE(c.name);
            const ServiceRegs opened = Named(p, buffer, WithAh(0x3D, 1), c.file);
            ASSERT_FALSE(opened.Carry());
            // The device's own name is the text sent to it, so the output shows which device
            // received it. Offset 200 keeps it clear of the file name at the start of the buffer.
            p.m.memory.SetText(FarAdd(buffer, 200), c.name);
            // Three bytes are sent, so LPT1 prints "LPT". NUL reports all 3 as written though
            // nothing appears anywhere.
            const ServiceRegs out = Transfer(p, 0x40, opened.ax, FarAdd(buffer, 200), 3);
            EXPECT_FALSE(out.Carry());
            EXPECT_EQ(out.ax, 3);
            const ServiceRegs seek = Dos(p, {.ax = WithAh(0x42, 2), .bx = opened.ax, .cx = 0, .dx = 5});
            EXPECT_FALSE(seek.Carry());
            EXPECT_EQ(seek.ax, 0) << "a device has no position";
            EXPECT_FALSE(Dos(p, {.ax = WithAh(0x3E), .bx = opened.ax}).Carry());
        }
        EXPECT_EQ(scenario_->screen, "CON");
        // The four printer rows add up in order, PRN and LPT1 going to the same printer. This must
        // be read inside the body, while scenario_ is set.
        EXPECT_EQ(scenario_->printed, "PRNLPTPRNLPT");
    });
    EXPECT_EQ(dir_.Names(), std::vector<std::string>{}) << "no host file made for a device";
}

TEST_F(DosFiles, APortWithNothingOnItFailsEveryWriteThroughTheCriticalErrorHandler) {
    Run([&](Process& p, FarPtr buffer) {
        for (const char* name : {"LPT2", "lpt3:", "AUX", "aux.txt", "COM1", "com2:", "COM3", "COM4"}) {
            SCOPED_TRACE(name);
            // Even the create call succeeds on a port with nothing attached; the failure comes
            // with the write.
            const ServiceRegs opened = Named(p, buffer, WithAh(0x3C), name);
            ASSERT_FALSE(opened.Carry());
            const ServiceRegs out = Transfer(p, 0x40, opened.ax, FarAdd(buffer, 200), 3);
            EXPECT_TRUE(out.Carry()) << "the default handler fails the call";
            EXPECT_EQ(out.ax, Error(DosError::FailOnCritical));
            // Reading differs from writing here: it gives 0 bytes, as at the end of a file.
            EXPECT_EQ(Transfer(p, 0x3F, opened.ax, FarAdd(buffer, 200), 3).ax, 0) << "nothing to read";
            Dos(p, {.ax = WithAh(0x3E), .bx = opened.ax});
        }
        EXPECT_EQ(scenario_->printed, "");
    });
    EXPECT_EQ(dir_.Names(), std::vector<std::string>{}) << "no host file made for a port";
}

TEST_F(DosFiles, EachProgramHasTwentyHandles) {
    Run([&](Process& p, FarPtr buffer) {
        std::vector<std::uint16_t> handles;
        // Handles 0 to 4 are taken when the program starts, so this fills the remaining slots. NUL
        // can be opened again and again and needs no host file.
        for (int i = 5; i < PspHandleSlots; ++i) {
            const ServiceRegs out = Named(p, buffer, WithAh(0x3D, 0), "NUL");
            ASSERT_FALSE(out.Carry());
            handles.push_back(out.ax);
        }
        // The last free slot must be usable, so only the open after it fails.
        EXPECT_EQ(handles.back(), PspHandleSlots - 1);
        const ServiceRegs full = Named(p, buffer, WithAh(0x3D, 0), "NUL");
        EXPECT_TRUE(full.Carry());
        EXPECT_EQ(full.ax, Error(DosError::TooManyOpenFiles));
    });
}

TEST_F(DosFiles, FindFirstAndNextFillTheSearchRecordOfTheDta) {
    dir_.WriteText("B.TXT", "12345");
    dir_.WriteText("A.TXT", "1");
    dir_.WriteText("C.DAT", "");
    Run([&](Process& p, FarPtr buffer) {
        // The search record stays in the second half of the buffer, because Named puts the search
        // pattern at its start.
        const FarPtr dta = FarAdd(buffer, 128);
        EXPECT_FALSE(Dos(p, {.ax = WithAh(0x1A), .dx = OffsetOf(dta), .ds = SegmentOf(dta)}).Carry());
        // Function 2Fh gives the address back in ES:BX, which shows that 1Ah really set it.
        const ServiceRegs current = Dos(p, {.ax = WithAh(0x2F)});
        EXPECT_EQ(MakeFar(current.es, current.bx), dta);
        // Drives are counted from A: as 0, so C: is 2.
        EXPECT_EQ(Dos(p, {.ax = WithAh(0x19)}).al(), 2) << "drive C:";

        std::vector<std::pair<std::string, std::uint32_t>> found;
        const Memory& mem = p.m.memory;
        // Only the first call carries the pattern. Each 4Fh goes on with the search begun by 4Eh,
        // so the transfer area must stay in place and unchanged between them. Carry ends the loop.
        for (ServiceRegs out = Named(p, buffer, WithAh(0x4E), "*.TXT", 0); !out.Carry();
             out = Dos(p, {.ax = WithAh(0x4F)})) {
            found.emplace_back(mem.Asciiz(FarAdd(dta, FoundName), FoundNameBytes), mem.Far(FarAdd(dta, FoundSize)));
            EXPECT_EQ(mem.Byte(FarAdd(dta, FoundAttribute)) & dos::AttrDirectory, 0);
            // The packed date counts months and days from 1, so 0 is no valid date and would mean
            // that the field was not filled.
            EXPECT_NE(mem.Word(FarAdd(dta, FoundDate)), 0) << "a date after 1980";
        }
        // The order in which a host directory lists its files is not fixed, so the results are
        // sorted before they are compared.
        std::sort(found.begin(), found.end());
        EXPECT_EQ(found, (std::vector<std::pair<std::string, std::uint32_t>>{{"A.TXT", 1}, {"B.TXT", 5}}));
        // Asking again after the end must give the same error, not start the search over.
        const ServiceRegs after = Dos(p, {.ax = WithAh(0x4F)});
        EXPECT_TRUE(after.Carry());
        EXPECT_EQ(after.ax, Error(DosError::NoMoreFiles));

        // A first search without a match reports NoMoreFiles too, not FileNotFound, unlike opening
        // a missing file.
        const ServiceRegs none = Named(p, buffer, WithAh(0x4E), "*.XYZ", 0);
        EXPECT_TRUE(none.Carry());
        EXPECT_EQ(none.ax, Error(DosError::NoMoreFiles));
        const ServiceRegs badDrive = Named(p, buffer, WithAh(0x4E), "Q:*.*", 0);
        EXPECT_TRUE(badDrive.Carry());
        EXPECT_EQ(badDrive.ax, Error(DosError::InvalidDrive));
    });
}

TEST_F(DosFiles, SearchingTheRootFindsNoParentEntries) {
    dir_.WriteText("ONLY.TXT", "");
    Run([&](Process& p, FarPtr buffer) {
        const FarPtr dta = FarAdd(buffer, 128);
        Dos(p, {.ax = WithAh(0x1A), .dx = OffsetOf(dta), .ds = SegmentOf(dta)});
        std::vector<std::string> names;
        // The name is the bare root without a pattern, and the search must list what is in it.
        // Asking for directories adds them to the ordinary files, so ONLY.TXT is still found,
        // while "." and ".." must not appear, as the root has no parent.
        for (ServiceRegs out = Named(p, buffer, WithAh(0x4E), "C:\\", dos::AttrDirectory); !out.Carry();
             out = Dos(p, {.ax = WithAh(0x4F)})) {
            names.push_back(p.m.memory.Asciiz(FarAdd(dta, FoundName), FoundNameBytes));
        }
        EXPECT_EQ(names, std::vector<std::string>{"ONLY.TXT"});
    });
}

}  // namespace
}  // namespace pc
