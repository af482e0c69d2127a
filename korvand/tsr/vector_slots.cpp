/*
 * Keeps the table of hooked interrupt vectors and copies register blocks to and from simulated
 * memory. Vectors are read and set through DOS, and each slot holds the handler it displaced until
 * it is restored.
 */
#include "korvand/tsr/internal/handlers.h"

namespace tsr {

FarPtr GetVector(pc::Machine& m, std::uint8_t n) {
    const pc::ServiceRegs out = pc::CallService(m, 0x21, {.ax = pc::WithAh(0x35, n)});
    return pc::MakeFar(out.es, out.bx);
}

void SetVector(pc::Machine& m, std::uint8_t n, FarPtr handler) {
    pc::CallService(m, 0x21, {.ax = pc::WithAh(0x25, n), .dx = pc::OffsetOf(handler), .ds = pc::SegmentOf(handler)});
}

// A slot outside 1..20 or already in use is refused before anything changes. The old vector is
// read before the new one is set, or it would be lost.
bool InitVector(TsrState& t, std::uint8_t intNo, std::uint8_t slot, FarPtr handler) {
    if (slot < 1 || slot > MaxVectorSlots || t.slots[slot].InUse) return false;
    VectorSlot& s = t.slots[slot];
    s.IntNo = intNo;
    s.OldVector = GetVector(t.m, intNo);
    SetVector(t.m, intNo, handler);
    s.NewVector = handler;
    s.InUse = 1;
    return true;
}

void RestoreVector(TsrState& t, std::uint8_t slot) {
    if (slot < 1 || slot > MaxVectorSlots || !t.slots[slot].InUse) return;
    VectorSlot& s = t.slots[slot];
    SetVector(t.m, s.IntNo, s.OldVector);
    s.InUse = 0;
    s.OldVector = pc::Nil;
}

void RestoreAllVectors(TsrState& t) {
    // Goes from the highest slot down: if slots 5 and 12 were taken in that order on one vector,
    // 12 gives back 5's handler, then 5 the original.
    for (int slot = MaxVectorSlots; slot >= 1; --slot) RestoreVector(t, static_cast<std::uint8_t>(slot));
}

RegisterBlock ReadRegisterBlock(const pc::Memory& memory, FarPtr at) {
    auto word = [&](int i) { return memory.Word(pc::FarAdd(at, static_cast<std::uint16_t>(2 * i))); };
    return {word(0), word(1), word(2), word(3), word(4), word(5), word(6), word(7), word(8), word(9)};
}

void WriteRegisterBlock(pc::Memory& memory, FarPtr at, const RegisterBlock& b) {
    const std::uint16_t words[] = {b.AX, b.BX, b.CX, b.DX, b.BP, b.SI, b.DI, b.DS, b.ES, b.Flags};
    for (int i = 0; i < 10; ++i) memory.SetWord(pc::FarAdd(at, static_cast<std::uint16_t>(2 * i)), words[i]);
}

}  // namespace tsr
