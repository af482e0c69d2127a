#pragma once
// Runs the kestral program in a scratch directory and collects what it wrote.
#include <string>
#include <vector>

#include "kestral/tests/unit_image.h"
#include "testing/program_run.h"

namespace kestral_test {

// Every line goes to errors, the run-time stop's too; nothing to output.
using testing_support::ProgramResult;

// A fresh directory, removed with everything in it at the end of the test.
class ScratchDir {
public:
    ScratchDir();
    ~ScratchDir();
    ScratchDir(const ScratchDir&) = delete;
    ScratchDir& operator=(const ScratchDir&) = delete;

    const std::string& path() const { return path_; }
    std::string operator/(const std::string& name) const { return path_ + "/" + name; }
    void Write(const std::string& name, const Bytes& bytes) const;
    Bytes Read(const std::string& name) const;
    bool Exists(const std::string& name) const;
    // The names in the directory, sorted.
    std::vector<std::string> Names() const;

private:
    std::string path_;
};

// Runs the program in dir. With fileSizeLimit > 0 the program may write no
// file larger than that (writes past it fail with SIGXFSZ ignored).
ProgramResult RunKestral(const std::string& dir, const std::vector<std::string>& args, long fileSizeLimit = 0);

// What the program writes: the banner, its empty line, then the lines given.
std::string Expected(const std::vector<std::string>& lines);

}  // namespace kestral_test
