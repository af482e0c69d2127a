// What a program defines with the manager before it goes resident: vector
// slots and pop-ups, with the cases each refuses.
#include <gtest/gtest.h>

#include "korvand/tsr/tests/resident_module.h"
#include "platform/keys/keys.h"

namespace tsr::testing {
namespace {

constexpr std::uint8_t FreeVector = 0x61;
constexpr std::uint8_t FirstProgramSlot = 12;

FarPtr Returning(pc::Process& p) {
    return p.BindRoutine([](pc::Machine& m) { m.Iret(); });
}

TEST(VectorSlots, ASlotOutsideItsRangeOrTakenIsRefusedAndTheVectorLeftAlone) {
    Scenario s;
    s.RunProgram("T", [&](pc::Process& p) {
        TsrState& t = StartTsr(p);
        const FarPtr before = s.Vector(FreeVector);
        const FarPtr handler = Returning(p);
        // Slots count from 1, so 0 and the first number past the table are out of range; 255 is
        // the largest the byte can hold.
        for (const int slot : {0, MaxVectorSlots + 1, 255}) {
            SCOPED_TRACE(slot);
            EXPECT_FALSE(InitVector(t, FreeVector, static_cast<std::uint8_t>(slot), handler));
            EXPECT_EQ(s.Vector(FreeVector), before);
        }
        // Every slot of the manager's own handlers is taken.
        for (int slot = 1; slot < FirstProgramSlot; ++slot) {
            SCOPED_TRACE(slot);
            EXPECT_FALSE(InitVector(t, FreeVector, static_cast<std::uint8_t>(slot), handler));
            EXPECT_EQ(s.Vector(FreeVector), before);
        }

        ASSERT_TRUE(InitVector(t, FreeVector, MaxVectorSlots, handler));
        EXPECT_EQ(s.Vector(FreeVector), handler);
        const VectorSlot& taken = t.slots[MaxVectorSlots];
        EXPECT_EQ(taken.IntNo, FreeVector);
        EXPECT_EQ(taken.OldVector, before);
        EXPECT_EQ(taken.NewVector, handler);
        EXPECT_EQ(taken.InUse, 1);
        // The refusal must leave the record alone too: were OldVector overwritten with the current
        // handler, restoring the slot would no longer bring back the original vector.
        EXPECT_FALSE(InitVector(t, FreeVector, MaxVectorSlots, Returning(p)));
        EXPECT_EQ(s.Vector(FreeVector), handler);
        EXPECT_EQ(taken.OldVector, before);

        RestoreVector(t, MaxVectorSlots);
        EXPECT_EQ(s.Vector(FreeVector), before);
        EXPECT_EQ(taken.InUse, 0);
        EXPECT_EQ(taken.OldVector, pc::Nil);
        // A slot not in use, or out of range, restores nothing.
        SetDosVector(s, FreeVector, handler);
        // The vector now holds handler without any slot knowing it, so a restore that ignored
        // InUse would show: the freed top slot has Nil as its old vector.
        for (const int slot : {0, MaxVectorSlots, MaxVectorSlots + 1}) {
            RestoreVector(t, static_cast<std::uint8_t>(slot));
            EXPECT_EQ(s.Vector(FreeVector), handler);
        }
    });
}

TEST(VectorSlots, AVectorHookedInTwoSlotsIsRestoredHighestSlotFirst) {
    Scenario s;
    s.RunProgram("T", [&](pc::Process& p) {
        TsrState& t = StartTsr(p);
        const FarPtr original = s.Vector(FreeVector);
        ASSERT_TRUE(InitVector(t, FreeVector, FirstProgramSlot, Returning(p)));
        // The second hook saves the first as its old vector. Undoing slot 13 and then 12 ends at
        // the original; the other order would put the first hook back last.
        ASSERT_TRUE(InitVector(t, FreeVector, FirstProgramSlot + 1, Returning(p)));
        RestoreAllVectors(t);
        EXPECT_EQ(s.Vector(FreeVector), original);
        // The manager's own slots below 12 must be released as well.
        for (int slot = 1; slot <= MaxVectorSlots; ++slot) EXPECT_EQ(t.slots[slot].InUse, 0) << slot;
    });
}

TEST(PopupDefinitions, AHotKeyOutsideTheScanRangeOrBoundAndANinthPopupAreRefused) {
    Scenario s;
    s.RunProgram("T", [&](pc::Process& p) {
        TsrState& t = StartTsr(p);
        const FarPtr routine = BindPopupRoutine(t, [](FarPtr) {});
        // No pop-up runs here, so the stack address is just a value to be stored and compared.
        const FarPtr stack = pc::MakeFar(p.stackSegment, 0x0800);
        // The scan code goes in the low byte and the shift state in the high one: scan 1 with
        // shifts 4 gives 0x0401.
        const auto key = [](std::uint8_t scan, std::uint8_t shifts) {
            return static_cast<std::uint16_t>((shifts << 8) | scan);
        };
        for (const std::uint8_t scan : {std::uint8_t{0}, std::uint8_t{MaxHotScan + 1}, std::uint8_t{0xFF}}) {
            SCOPED_TRACE(scan);
            EXPECT_FALSE(DefinePopup(t, key(scan, keys::ShiftAlt), routine, stack, 0));
        }
        // The scan code is checked before an entry is claimed, so the refused keys leave the first
        // entry free.
        EXPECT_EQ(t.popups[1].Routine, pc::Nil);

        // The lowest and highest scan codes are taken; the flag and shift state are kept.
        ASSERT_TRUE(DefinePopup(t, key(1, keys::ShiftCtrl), routine, stack, 0));
        ASSERT_TRUE(DefinePopup(t, key(MaxHotScan, keys::ShiftAlt | keys::ShiftLeft), routine, stack, 1));
        EXPECT_EQ(t.HotKeyPopup[1], 1);
        EXPECT_EQ(t.HotKeyShift[1], keys::ShiftCtrl);
        EXPECT_EQ(t.popups[1].NeedsDos, 0);
        EXPECT_EQ(t.HotKeyPopup[MaxHotScan], 2);
        EXPECT_EQ(t.HotKeyShift[MaxHotScan], keys::ShiftAlt | keys::ShiftLeft);
        EXPECT_EQ(t.popups[2].NeedsDos, 1);
        EXPECT_EQ(t.popups[2].StackTop, stack);
        EXPECT_EQ(t.popups[2].Requested, 0);

        // A scan code already bound is refused with any shift state, and takes no entry.
        EXPECT_FALSE(DefinePopup(t, key(1, keys::ShiftAlt), routine, stack, 0));
        // The shift state is stored after the checks, so the refused key cannot alter the first
        // binding.
        EXPECT_EQ(t.HotKeyShift[1], keys::ShiftCtrl);
        EXPECT_EQ(t.popups[3].Routine, pc::Nil);

        std::uint8_t handle = 0;
        // Two entries went to the hot keys above, so handles run on from 3 until the table is
        // full.
        for (std::uint8_t expected = 3; expected <= MaxPopups; ++expected) {
            ASSERT_TRUE(DefinePopupProc(t, handle, routine, stack));
            EXPECT_EQ(handle, expected);
            // DefinePopupProc takes no flag and marks the pop-up as needing DOS.
            EXPECT_EQ(t.popups[handle].NeedsDos, 1);
        }
        handle = 0;
        EXPECT_FALSE(DefinePopupProc(t, handle, routine, stack));
        EXPECT_EQ(handle, 0);
        // With every entry taken a hot key is refused and stays unbound.
        EXPECT_FALSE(DefinePopup(t, key(0x0F, keys::ShiftAlt), routine, stack, 1));
        // The entry is claimed before the hot-key tables are written, so a full table leaves both
        // at 0.
        EXPECT_EQ(t.HotKeyPopup[0x0F], 0);
        EXPECT_EQ(t.HotKeyShift[0x0F], 0);
    });
}

}  // namespace
}  // namespace tsr::testing
