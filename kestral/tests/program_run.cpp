/*
 * Gives a test its own scratch directory, runs kestral there and builds the text to compare with
 * what it wrote. A test writes its input files, passes the directory's path to RunKestral, then
 * reads back or lists what is there.
 */
#include "kestral/tests/program_run.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>

namespace kestral_test {
namespace fs = std::filesystem;

ScratchDir::ScratchDir() {
    // A valid 8.3 name: its DOS name stays the same while other tests add and
    // remove their own scratch directories beside it.
    std::string pattern = (fs::temp_directory_path() / "kXXXXXX").string();
    // mkdtemp overwrites the six X's in pattern itself, so path_ can take the name only after the
    // call.
    if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
}

ScratchDir::~ScratchDir() {
    // A failed removal goes into the error code, because an exception leaving a destructor would
    // end the test program.
    std::error_code ignored;
    fs::remove_all(path_, ignored);
}

void ScratchDir::Write(const std::string& name, const Bytes& bytes) const {
    fs::path file = fs::path(path_) / name;
    fs::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                static_cast<std::streamsize>(bytes.size()));
}

Bytes ScratchDir::Read(const std::string& name) const {
    // A file that cannot be opened reads as empty; Exists tells a missing file from an empty one.
    std::ifstream in(fs::path(path_) / name, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

bool ScratchDir::Exists(const std::string& name) const { return fs::exists(fs::path(path_) / name); }

std::vector<std::string> ScratchDir::Names() const {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(path_)) names.push_back(entry.path().filename().string());
    // Directory order is unspecified, and sorting lets tests compare whole lists.
    std::sort(names.begin(), names.end());
    return names;
}

ProgramResult RunKestral(const std::string& dir, const std::vector<std::string>& args, long fileSizeLimit) {
    return testing_support::RunProgram(
        {.program = "kestral", .args = args, .directory = dir, .fileSizeLimit = fileSizeLimit});
}

std::string Expected(const std::vector<std::string>& lines) {
    std::string text = "TPU Librarian.  Version 2.0\r\n\r\n";
    for (const std::string& line : lines) text += line + "\r\n";
    return text;
}

}  // namespace kestral_test
