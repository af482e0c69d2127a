#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "platform/dos/dos.h"
#include "platform/dos/tests/host_directory.h"
#include "platform/rts/ascii.h"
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

// The DOS names of a directory's entries, as a search lists them, each with
// the host entry it resolves to.
std::map<std::string, std::string> ListedIn(const std::string& dosDir) {
    std::map<std::string, std::string> listed;
    dos::SearchRec rec;
    for (dos::DosError e = dos::FindFirst(dosDir + "\\*.*", dos::AttrAnyFile, rec); e == dos::DosError::None;
         e = dos::FindNext(rec)) {
        std::string host;
        if (rec.Name == "." || rec.Name == ".." ||
            dos::ResolveHostPath(dosDir + "\\" + rec.Name, host) != dos::DosError::None) {
            continue;
        }
        listed[rec.Name] = host.substr(host.rfind('/') + 1);
    }
    return listed;
}

// The host entry a DOS name reaches; empty for none.
std::string Reached(const std::string& dosName) {
    std::string host;
    struct stat st {};
    if (dos::ResolveHostPath(dosName, host) != dos::DosError::None || lstat(host.c_str(), &st) != 0) return "";
    return host.substr(host.rfind('/') + 1);
}

// Names were listed, then an entry is made or removed beside them, by the
// host or through a DOS name, in a directory changed too recently for its
// listing to be kept: every name listed before reaches its own file still, or
// nothing once that file is gone, and new entries get names no other had.
TEST_F(HostDirectory, ADosNameOnceListedStaysItsFilesWhileEntriesComeAndGo) {
    const std::vector<std::string> first = {"longfilename_1.txt", "longfilename_2.txt", "longfilename_3.txt",
                                            "readme.txt",         "Mixed.Txt",          "mixed.txt"};
    const std::map<std::string, std::string> before = {{"LONGFILE.TXT", "longfilename_1.txt"},
                                                       {"LONGFI~2.TXT", "longfilename_2.txt"},
                                                       {"LONGFI~3.TXT", "longfilename_3.txt"},
                                                       {"README.TXT", "readme.txt"},
                                                       {"MIXED.TXT", "Mixed.Txt"},
                                                       {"MIXED~2.TXT", "mixed.txt"}};
    struct Change {
        const char* what;
        std::function<void(const std::string& dir)> make;
        // DOS names listed afterwards beside those of before that stay, and
        // names of before that reach nothing now.
        std::map<std::string, std::string> added;
        std::vector<std::string> gone;
    };
    const Change changes[] = {
        {"a long name that sorts first",
         [](const auto& dir) { Make(dir + "/longfilename_0.txt", "0"); },
         {{"LONGFI~4.TXT", "longfilename_0.txt"}},
         {}},
        {"host entries named as given names",
         [](const auto& dir) {
             Make(dir + "/LONGFI~2.TXT", "x");
             Make(dir + "/README.TXT", "x");
             Make(dir + "/MIXED.TXT", "x");
         },
         {{"LONGFI~4.TXT", "LONGFI~2.TXT"}, {"README~2.TXT", "README.TXT"}, {"MIXED~3.TXT", "MIXED.TXT"}},
         {}},
        {"a long name removed, another made",
         [](const auto& dir) {
             std::remove((dir + "/longfilename_1.txt").c_str());
             Make(dir + "/longfilename_0.txt", "0");
         },
         {{"LONGFI~4.TXT", "longfilename_0.txt"}},
         {"LONGFILE.TXT"}},
        {"a name in another letter case removed",
         [](const auto& dir) { std::remove((dir + "/Mixed.Txt").c_str()); },
         {},
         {"MIXED.TXT"}},
        {"a removed file's name written to through DOS",
         [](const auto& dir) {
             std::remove((dir + "/longfilename_1.txt").c_str());
             dos::RecordFile f;
             ASSERT_EQ(dos::Rewrite(f, rts::UpperAscii(dir) + "\\LONGFILE.TXT", 1), dos::DosError::None);
         },
         {{"LONGFILE.TXT", "LONGFILE.TXT"}},
         {}},
        {"a file replaced under its host name",
         [](const auto& dir) {
             std::remove((dir + "/longfilename_2.txt").c_str());
             Make(dir + "/longfilename_0.txt", "0");
             Make(dir + "/longfilename_2.txt", "new");
         },
         {{"LONGFI~4.TXT", "longfilename_0.txt"}},
         {}},
    };
    int n = 0;
    for (const Change& change : changes) {
        const std::string dir = "case" + std::to_string(++n);
        ASSERT_EQ(mkdir(dir.c_str(), 0755), 0);
        for (const std::string& name : first) Make(dir + "/" + name, name);
        const std::string dosDir = rts::UpperAscii(dir);
        ASSERT_EQ(ListedIn(dosDir), before) << dir;
        change.make(dir);

        std::map<std::string, std::string> expected = before;
        for (const std::string& name : change.gone) expected.erase(name);
        for (const auto& [dosName, hostName] : change.added) expected[dosName] = hostName;
        EXPECT_EQ(ListedIn(dosDir), expected) << change.what;
        for (const auto& [dosName, hostName] : expected) {
            EXPECT_EQ(Reached(dosDir + "\\" + dosName), hostName) << change.what << ": " << dosName;
        }
        for (const std::string& name : change.gone) {
            EXPECT_EQ(Reached(dosDir + "\\" + name), "") << change.what << ": " << name;
        }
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

// The host time of a moment in local time.
std::time_t LocalMoment(int year, int month, int day, int hour, int minute, int second) {
    std::tm local{};
    local.tm_year = year - 1900;
    local.tm_mon = month - 1;
    local.tm_mday = day;
    local.tm_hour = hour;
    local.tm_min = minute;
    local.tm_sec = second;
    local.tm_isdst = -1;
    return std::mktime(&local);
}

// A found entry's size and date are what a DOS directory entry can hold: a
// host file larger than 4 GiB - 1 bytes is that large, never its size
// modulo 2^32, and a time outside 1980 to 2107 is the nearest moment DOS
// can name, never a date of another year.
TEST_F(HostDirectory, FoundSizesAndDatesOutsideWhatDosCanHoldAreItsNearest) {
    constexpr std::uint32_t FirstMoment = ((1U << 5) | 1) << 16;
    constexpr std::uint32_t LastMoment = (((127U << 9) | (12 << 5) | 31) << 16) | (23 << 11) | (59 << 5) | 29;
    struct Case {
        const char* name;
        off_t bytes;
        std::time_t modified;
        std::uint32_t size;
        std::uint32_t packed;  // the date in the high word, the time in the low
    };
    const Case cases[] = {
        {"HUGE.DAT", off_t{5} << 30, LocalMoment(2026, 6, 1, 12, 34, 56), UINT32_MAX,
         (((46U << 9) | (6 << 5) | 1) << 16) | (12 << 11) | (34 << 5) | 28},
        {"MOST.DAT", off_t{UINT32_MAX}, LocalMoment(1980, 1, 1, 0, 0, 0), UINT32_MAX, FirstMoment},
        {"OLD.TXT", 3, LocalMoment(1970, 3, 4, 5, 6, 7), 3, FirstMoment},
        {"LATE.TXT", 3, LocalMoment(2107, 12, 31, 23, 59, 59), 3, LastMoment},
        {"FUTURE.TXT", 3, LocalMoment(2150, 7, 8, 9, 10, 11), 3, LastMoment},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Make(c.name, "");
        ASSERT_EQ(truncate(c.name, c.bytes), 0);
        const timespec times[2] = {{.tv_sec = c.modified, .tv_nsec = 0}, {.tv_sec = c.modified, .tv_nsec = 0}};
        ASSERT_EQ(utimensat(AT_FDCWD, c.name, times, 0), 0);
        dos::SearchRec rec;
        ASSERT_EQ(dos::FindFirst(c.name, 0, rec), dos::DosError::None);
        EXPECT_EQ(rec.Size, c.size);
        EXPECT_EQ(static_cast<std::uint32_t>(rec.Time), c.packed);
    }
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
