// Pop-up definitions and requests.
#include "korvand/tsr/internal/handlers.h"

namespace tsr {

// On entry the far return address fills four bytes, so the argument lies at offset 4; RetFar(4)
// drops it on the way out.
FarPtr BindPopupRoutine(TsrState& t, std::function<void(FarPtr registerBlock)> body) {
    return t.process.BindRoutine([body = std::move(body)](pc::Machine& m) {
        const FarPtr block = m.memory.Far(pc::FarAdd(m.StackTop(), 4));
        body(block);
        m.RetFar(4);
    });
}

// Handles start at 1 because 0 in HotKeyPopup means unbound; handle is left untouched when the
// table is full.
bool DefinePopupProc(TsrState& t, std::uint8_t& handle, FarPtr routine, FarPtr stackTop) {
    for (std::uint8_t h = 1; h <= MaxPopups; ++h) {
        PopupRec& p = t.popups[h];
        if (p.Routine != pc::Nil) continue;
        p = {routine, stackTop, 0, 1};
        handle = h;
        return true;
    }
    return false;
}

bool DefinePopup(TsrState& t, std::uint16_t hotKey, FarPtr routine, FarPtr stackTop, std::uint8_t needsDos) {
    const std::uint8_t scan = static_cast<std::uint8_t>(hotKey);
    // The range check comes first because scan indexes the tables; a hot key of 0x0422 means scan
    // 0x22 with shift state 0x04.
    if (scan < 1 || scan > MaxHotScan || t.HotKeyPopup[scan] != 0) return false;
    std::uint8_t handle = 0;
    if (!DefinePopupProc(t, handle, routine, stackTop)) return false;
    t.popups[handle].NeedsDos = needsDos;
    t.HotKeyShift[scan] = static_cast<std::uint8_t>(hotKey >> 8);
    t.HotKeyPopup[scan] = handle;
    return true;
}

void RequestPopup(TsrState& t, std::uint8_t handle, std::uint16_t ticks) {
    if (handle < 1 || handle > MaxPopups) return;
    if (t.PopupsEnabled == 0 || t.popups[handle].Routine == pc::Nil || t.popups[handle].Requested != 0) return;
    t.m.Cli();
    // One request can be pending, so the displaced one gives up its mark; left set, it would make
    // later requests for that pop-up return early.
    if (t.PendingTicks != 0) t.popups[t.PendingPopup].Requested = 0;
    t.popups[handle].Requested = 1;
    t.PendingPopup = handle;
    t.PendingTicks = ticks;
}

void EnablePopups(TsrState& t) { t.PopupsEnabled = 1; }
void DisablePopups(TsrState& t) { t.PopupsEnabled = 0; }

std::uint16_t PopupIoResult(TsrState& t) {
    const std::uint8_t low = static_cast<std::uint8_t>(t.process.IOResult());
    std::uint8_t high = 0;
    // Error code 0 is reported as 13 so that it differs from no error; code 2 with I/O result 0x53
    // gives 0x0253.
    if (t.CritErrSeen == 1) high = t.CritErrCode == 0 ? 13 : t.CritErrCode;
    t.CritErrSeen = 0;
    t.CritErrCode = 0;
    return static_cast<std::uint16_t>((high << 8) | low);
}

void AbortPopup(TsrState& t) { throw ResumeAtAbortPoint{t.AbortPoint}; }

}  // namespace tsr
