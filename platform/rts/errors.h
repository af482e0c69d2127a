#pragma once
// The numbers of the run-time stops: RunError(code) ends the program with the
// line "Runtime error N at SSSS:OOOO." and N as its exit code. The file
// services return the I/O ones among the DOS errors (dos::DosError), and a
// DOS error is a run-time stop of the same number (dos::RunErrorOf).
namespace rts {

enum RunErrorCode : int {
    DiskReadError = 100,   // a read failed or went past the end
    DiskWriteError = 101,  // a write failed or was short
    FileNotOpenError = 103,
    DivisionByZeroError = 200,
    HeapOverflowError = 203,    // the heap cannot satisfy an allocation
    InvalidPointerError = 204,  // a block freed that was not allocated
    FloatingPointError = 207,   // an invalid floating-point operation
};

}  // namespace rts
