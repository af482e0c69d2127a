#pragma once
// The host directory the DOS services' tests run in: a scratch directory made
// the current one, holding a few files and directories with names valid in
// DOS and names that are not.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <iterator>
#include <string>

#include "platform/dos/dos.h"
#include "testing/scratch_dir.h"

namespace dos_test {

class HostDirectory : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(chdir(root_.c_str()), 0);
        mkdir("units", 0755);
        mkdir("long directory name", 0755);
        Make("units/setenv.tpu", "unit");
        Make("units/Other.Tpu", "other");
        Make("units/.hidden", "h");
        Make("long directory name/verylongname.pascal", "pas");
        Make("readme", "r");
    }
    void TearDown() override { ASSERT_EQ(chdir("/"), 0); }
    static void Make(const std::string& path, const std::string& text) { std::ofstream(path) << text; }
    static std::string ReadText(const std::string& path) {
        std::ifstream in(path);
        return {std::istreambuf_iterator<char>(in), {}};
    }
    std::string Host(const std::string& relative) const { return root_ + "/" + relative; }
    std::string DosRoot() const { return "C:\\TMP\\" + DosName(); }
    std::string DosName() const { return dos::DosNamesOf({root_.substr(5)}).front(); }

    testing_support::ScratchDir scratch_{'d'};
    const std::string root_ = scratch_.path();
};

}  // namespace dos_test
