#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <fstream>
#include <string>
#include <vector>

#include "platform/dos/dos.h"
#include "platform/dos/tests/host_directory.h"
#include "testing/child_process.h"
#include "testing/program_run.h"

namespace {

using dos_test::HostDirectory;

TEST_F(HostDirectory, NamesResolveWhateverTheirCaseAndUnderTheirFittedForm) {
    std::string host;
    ASSERT_EQ(dos::ResolveHostPath("UNITS\\SETENV.TPU", host), dos::DosError::None);
    EXPECT_EQ(host, Host("units/setenv.tpu"));
    ASSERT_EQ(dos::ResolveHostPath("units\\other.tpu", host), dos::DosError::None);
    EXPECT_EQ(host, Host("units/Other.Tpu"));
    ASSERT_EQ(dos::ResolveHostPath("LONGDIRE\\VERYLONG.PAS", host), dos::DosError::None);
    EXPECT_EQ(host, Host("long directory name/verylongname.pascal"));
    ASSERT_EQ(dos::ResolveHostPath(DosRoot() + "\\units\\..\\README", host), dos::DosError::None);
    EXPECT_EQ(host, Host("readme"));
    // A missing last component is kept for creating; a missing directory is error 3.
    ASSERT_EQ(dos::ResolveHostPath("units\\NEW.TPL", host), dos::DosError::None);
    EXPECT_EQ(host, Host("units/NEW.TPL"));
    // A final dot means no extension.
    ASSERT_EQ(dos::ResolveHostPath("README.", host), dos::DosError::None);
    EXPECT_EQ(host, Host("readme"));
    ASSERT_EQ(dos::ResolveHostPath("units.\\NEW.", host), dos::DosError::None);
    EXPECT_EQ(host, Host("units/NEW"));
    EXPECT_EQ(dos::ResolveHostPath("NOSUCH\\NEW.TPL", host), dos::DosError::PathNotFound);
    EXPECT_EQ(dos::ResolveHostPath("D:\\X", host), dos::DosError::PathNotFound);
}

TEST_F(HostDirectory, HostNamesWithoutADosFormAreFoundInAnyLetterCase) {
    // Typed in UTF-8, "\xC3\xA4" (a-umlaut) has no DOS form: only its ASCII letters change case.
    Make("units/\xC3\xA4rger.tpu", "u");
    std::string host;
    for (const char* name : {"UNITS\\\xC3\xA4RGER.TPU", "units\\\xC3\xA4rger.TPU", "UNITS\\\xC3\xA4rger.tpu"}) {
        ASSERT_EQ(dos::ResolveHostPath(name, host), dos::DosError::None) << name;
        EXPECT_EQ(host, Host("units/\xC3\xA4rger.tpu")) << name;
    }
    // Its fitted form, in which it is listed, finds it too.
    ASSERT_EQ(dos::ResolveHostPath("UNITS\\__RGER.TPU", host), dos::DosError::None);
    EXPECT_EQ(host, Host("units/\xC3\xA4rger.tpu"));
}

// A lookup fits only the entries that share the wanted extension; what it
// finds must agree with the names a directory search shows, in a directory
// where names collide within and across extensions and letter cases.
TEST_F(HostDirectory, EveryListedNameResolvesToItsOwnEntry) {
    ASSERT_EQ(mkdir("mixed", 0755), 0);
    std::vector<std::string> hostNames = {"verylongname1.txt",
                                          "verylongname2.txt",
                                          "VERYLO~2.TXT",
                                          "verylongname1.pas",
                                          "verylongname2.pas",
                                          "a.txt",
                                          "A.TXT",
                                          "a.tx",
                                          "noext_long_name",
                                          "NOEXT_LO",
                                          "my file.txt",
                                          "x.tar.gz",
                                          "xtar.gz",
                                          ".profile",
                                          "Profile",
                                          "verylongname3.pascal"};
    for (int i = 1; i <= 12; ++i) hostNames.push_back("longfilename_" + std::to_string(i) + ".txt");
    for (const std::string& name : hostNames) Make("mixed/" + name, name);

    std::vector<std::string> listed;
    dos::SearchRec rec;
    for (dos::DosError e = dos::FindFirst("MIXED\\*.*", dos::AttrAnyFile, rec); e == dos::DosError::None;
         e = dos::FindNext(rec)) {
        if (rec.Name != "." && rec.Name != "..") listed.push_back(rec.Name);
    }
    std::vector<std::string> resolved;
    for (const std::string& name : listed) {
        std::string host;
        ASSERT_EQ(dos::ResolveHostPath("MIXED\\" + name, host), dos::DosError::None) << name;
        resolved.push_back(host.substr(host.rfind('/') + 1));
    }
    std::sort(resolved.begin(), resolved.end());
    std::sort(hostNames.begin(), hostNames.end());
    EXPECT_EQ(resolved, hostNames);

    // The DOS form a Linux path is given names the same entry again.
    for (const std::string& name : hostNames) {
        std::string dosForm = dos::FromHostArgument(Host("mixed/" + name));
        std::string host;
        ASSERT_EQ(dos::ResolveHostPath(dosForm, host), dos::DosError::None) << name;
        EXPECT_EQ(host, Host("mixed/" + name)) << dosForm;
    }
}

TEST_F(HostDirectory, CurrentDirectoryIsReadAndChangedAsDosPaths) {
    std::string start = dos::CurrentDirectory();
    ASSERT_EQ(start, "C:\\TMP\\" + DosName());
    ASSERT_EQ(dos::ChangeDirectory("long directory name"), dos::DosError::None);
    EXPECT_EQ(dos::CurrentDirectory(), start + "\\LONGDIRE");
    EXPECT_EQ(dos::ChangeDirectory("readme"), dos::DosError::PathNotFound);
    ASSERT_EQ(dos::ChangeDirectory("\\"), dos::DosError::None);
    EXPECT_EQ(dos::CurrentDirectory(), "C:\\");
    EXPECT_GT(dos::DiskFree(), 0);
}

// Where the host cannot give the current directory's path, names stay in it:
// in one deeper than a path may be they are found there, ".." climbing from
// it; in one removed while current none is found, not even one the root
// directory holds.
TEST_F(HostDirectory, NamesStayInACurrentDirectoryThatHasNoHostPath) {
    const std::string component(200, 'd');
    int depth = 0;
    for (; depth * static_cast<int>(component.size() + 1) <= PATH_MAX; ++depth) {
        ASSERT_EQ(mkdir(component.c_str(), 0755), 0);
        ASSERT_EQ(chdir(component.c_str()), 0);
    }
    ASSERT_EQ(mkdir("last", 0755), 0);
    ASSERT_EQ(chdir("last"), 0);
    Make("readme", "deep");
    ASSERT_EQ(mkdir("sub", 0755), 0);
    for (const char* name : {"README", "SUB\\..\\README", "..\\LAST\\README"}) {
        std::string host;
        ASSERT_EQ(dos::ResolveHostPath(name, host), dos::DosError::None) << name;
        std::string text;
        std::ifstream(host) >> text;
        EXPECT_EQ(text, "deep") << name << " reached " << host;
    }
    // Full names, by which two names of one file are told, within it; none
    // for a name that leaves it, whose path the host cannot give.
    for (const char* name : {"README", "readme", "SUB\\..\\README"}) {
        std::string trueName;
        EXPECT_EQ(dos::TrueName(name, trueName), dos::DosError::None) << name;
        EXPECT_EQ(trueName, "README") << name;
    }
    std::string trueName;
    EXPECT_EQ(dos::TrueName("..\\LAST\\README", trueName), dos::DosError::PathNotFound);
    // The scratch directory's removal goes by paths, which cannot reach this deep.
    ASSERT_EQ(rmdir("sub"), 0);
    ASSERT_EQ(unlink("readme"), 0);
    for (std::string dir = "last"; depth >= 0; --depth, dir = component) {
        ASSERT_EQ(chdir(".."), 0);
        ASSERT_EQ(rmdir(dir.c_str()), 0);
    }

    ASSERT_EQ(mkdir("gone", 0755), 0);
    ASSERT_EQ(chdir("gone"), 0);
    ASSERT_EQ(rmdir("../gone"), 0);
    std::string host;
    EXPECT_EQ(dos::ChangeDirectory("TMP"), dos::DosError::PathNotFound);
    EXPECT_EQ(dos::ResolveHostPath("TMP\\README", host), dos::DosError::PathNotFound);
}

TEST_F(HostDirectory, LinuxArgumentsBecomeDosNamesAndDosFormsStay) {
    struct Case {
        std::string typed;
        std::string dos;
    };
    const Case cases[] = {
        {"units/setenv", "UNITS\\setenv"},
        {"units/setenv.tpu", "UNITS\\SETENV.TPU"},
        {"long directory name/x", "LONGDIRE\\x"},
        {"../" + root_.substr(5) + "/units/", "..\\" + DosName() + "\\UNITS\\"},
        {root_ + "/readme", DosRoot() + "\\README"},
        {"/+A", "/+A"},
        {"/-SETENV", "/-SETENV"},
        {"C:\\X/Y", "C:\\X/Y"},
        {"plain", "plain"},
    };
    for (const Case& c : cases) EXPECT_EQ(dos::FromHostArgument(c.typed), c.dos) << c.typed;
}

TEST_F(HostDirectory, FindFirstAndNextFollowMaskAndAttributes) {
    auto names = [](const std::string& pattern, std::uint8_t mask) {
        std::vector<std::string> found;
        dos::SearchRec rec;
        for (dos::DosError e = dos::FindFirst(pattern, mask, rec); e == dos::DosError::None; e = dos::FindNext(rec)) {
            found.push_back(rec.Name);
        }
        return found;
    };
    using V = std::vector<std::string>;
    EXPECT_EQ(names("UNITS\\*.TPU", dos::AttrArchive), (V{"OTHER.TPU", "SETENV.TPU"}));
    EXPECT_EQ(names("units\\*.*", 0), (V{"OTHER.TPU", "SETENV.TPU"}));
    EXPECT_EQ(names("units\\*.*", dos::AttrAnyFile), (V{".", "..", "HIDDEN", "OTHER.TPU", "SETENV.TPU"}));
    EXPECT_EQ(names("*.*", dos::AttrDirectory), (V{".", "..", "LONGDIRE", "README", "UNITS"}));
    EXPECT_EQ(names("*", 0), (V{"README"}));
    EXPECT_EQ(names("*.XYZ", dos::AttrAnyFile), V{});
    dos::SearchRec rec;
    EXPECT_EQ(dos::FindFirst("NOSUCH\\*.*", dos::AttrAnyFile, rec), dos::DosError::PathNotFound);
    ASSERT_EQ(dos::FindFirst("units\\setenv.tpu", 0, rec), dos::DosError::None);
    EXPECT_EQ(rec.Size, 4u);
    EXPECT_EQ(rec.Attr, dos::AttrArchive);
}

// A name that only a listing of its directory finds, when no descriptor is
// left to list it, is error 4, never a name that is not there; a name found
// without a listing still resolves.
TEST_F(HostDirectory, WithoutADescriptorToListADirectoryTheAnswerIsTooManyOpenFiles) {
    if (testing_support::AddressSanitizerBuild) GTEST_SKIP() << "the sanitizers' run-time needs descriptors";
    testing_support::ChildResult child = testing_support::RunInChild([] {
        if (!testing_support::LeaveNoDescriptorFree()) return 126;
        const dos::DosError tooMany = dos::DosError::TooManyOpenFiles;
        std::string host;
        for (const char* name : {"UNITS\\SETENV.TPU", "units\\OTHER.TPU", "LONGDIRE\\VERYLONG.PAS"}) {
            EXPECT_EQ(dos::ResolveHostPath(name, host), tooMany) << name;
        }
        EXPECT_EQ(dos::ResolveHostPath("units\\setenv.tpu", host), dos::DosError::None);
        dos::SearchRec rec;
        EXPECT_EQ(dos::FindFirst("units\\*.*", dos::AttrAnyFile, rec), tooMany);
        EXPECT_EQ(dos::FindFirst("UNITS\\*.*", dos::AttrAnyFile, rec), tooMany);
        return ::testing::Test::HasFailure() ? 1 : 0;
    });
    EXPECT_EQ(child.exitCode, 0) << child.output;
}

}  // namespace
