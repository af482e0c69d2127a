#pragma once
// A scratch directory for a test, removed with everything in it at its end.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace testing_support {

// The names of a directory's entries, sorted.
std::vector<std::string> EntryNames(const std::string& directory);

// A fresh directory /tmp/<initial>XXXXXX. Its name is a valid 8.3 name, so its
// DOS name is its upper-case form whatever other tests add beside it.
class ScratchDir {
public:
    explicit ScratchDir(char initial = 's');
    ~ScratchDir();
    ScratchDir(const ScratchDir&) = delete;
    ScratchDir& operator=(const ScratchDir&) = delete;

    const std::string& path() const { return path_; }
    // The path of an entry of the directory.
    std::string operator/(const std::string& name) const { return path_ + "/" + name; }

    // Writes a file, creating the directories on its way.
    void Write(const std::string& name, const std::vector<std::uint8_t>& bytes) const;
    void WriteText(const std::string& name, std::string_view text) const;
    std::vector<std::uint8_t> Read(const std::string& name) const;
    bool Exists(const std::string& name) const;
    // The names in the directory, sorted.
    std::vector<std::string> Names() const { return EntryNames(path_); }

private:
    std::string path_;
};

}  // namespace testing_support
