#pragma once
// A program meets the limits of its process with its own messages: an
// allocation that fails ends the run through the common stop for heap
// overflow, unless a part of the program that can refuse in its own words
// asks for std::bad_alloc instead.
#include <new>

namespace rts {

// While it lives, an allocation that fails throws std::bad_alloc.
class AllocationFailuresThrow {
public:
    AllocationFailuresThrow() : previous_(std::set_new_handler(nullptr)) {}
    ~AllocationFailuresThrow() { std::set_new_handler(previous_); }
    AllocationFailuresThrow(const AllocationFailuresThrow&) = delete;
    AllocationFailuresThrow& operator=(const AllocationFailuresThrow&) = delete;

private:
    std::new_handler previous_;
};

}  // namespace rts
