#pragma once
// A file mapped into memory, private and read-only, and the one way its bytes
// are read: a copy that a file cut short underneath cannot turn into a crash.
// Reading a mapped page beyond the end of a file that another program has
// truncated raises a bus error; the copy then reports failure instead.
#include <cstddef>
#include <cstdint>

namespace kestral {

class MappedFile {
public:
    MappedFile() = default;
    MappedFile(const MappedFile&) = delete;
    MappedFile& operator=(const MappedFile&) = delete;
    ~MappedFile();

    // Maps the first bytes of the open file fd; false when the host cannot.
    bool Map(int fd, std::size_t bytes);

    std::size_t size() const { return bytes_; }
    // Copies count bytes from offset on into to. Bytes past the size mapped
    // read as zero, whatever the file holds there now. False when the file
    // turned out shorter than its mapping.
    [[nodiscard]] bool Read(std::size_t offset, void* to, std::size_t count) const;

private:
    const std::uint8_t* data_ = nullptr;
    std::size_t bytes_ = 0;
};

}  // namespace kestral
