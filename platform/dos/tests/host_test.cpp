/*
 * Checks the DOS file services against a real host directory: path lookup, the current directory,
 * converted arguments, searches, record files and replacement through a temporary file. Each test
 * starts in a scratch directory made the current one, so relative DOS names reach the files the
 * fixture made, while Host gives host paths for checking the results from outside. The current
 * directory belongs to the whole process, so tests on this fixture cannot run side by side in
 * threads.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>

#include "platform/dos/dos.h"
#include "testing/scratch_dir.h"

namespace {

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
    // Steps out before scratch_ is destroyed, so the process is not left standing in its
    // directory.
    void TearDown() override {
        ASSERT_EQ(chdir("/"), 0);
    }
    static void Make(const std::string& path, const std::string& text) { std::ofstream(path) << text; }
    std::string Host(const std::string& relative) const { return root_ + "/" + relative; }
    std::string DosRoot() const { return "C:\\TMP\\" + DosName(); }
    // Cuts five characters, the length of "/tmp/", and fits the rest to DOS form, so the scratch
    // directory has to lie directly in /tmp.
    std::string DosName() const { return dos::DosNamesOf({root_.substr(5)}).front(); }

    testing_support::ScratchDir scratch_{'d'};
    // Declared after scratch_ because members are initialised in order and this one reads its
    // path.
    const std::string root_ = scratch_.path();
};

TEST_F(HostDirectory, NamesResolveWhateverTheirCaseAndUnderTheirFittedForm) {
    std::string host;
    ASSERT_EQ(dos::ResolveHostPath("UNITS\\SETENV.TPU", host), 0);
    EXPECT_EQ(host, Host("units/setenv.tpu"));
    ASSERT_EQ(dos::ResolveHostPath("units\\other.tpu", host), 0);
    EXPECT_EQ(host, Host("units/Other.Tpu"));
    ASSERT_EQ(dos::ResolveHostPath("LONGDIRE\\VERYLONG.PAS", host), 0);
    EXPECT_EQ(host, Host("long directory name/verylongname.pascal"));
    ASSERT_EQ(dos::ResolveHostPath(DosRoot() + "\\units\\..\\README", host), 0);
    EXPECT_EQ(host, Host("readme"));
    // A missing last component is kept for creating; a missing directory is error 3.
    ASSERT_EQ(dos::ResolveHostPath("units\\NEW.TPL", host), 0);
    EXPECT_EQ(host, Host("units/NEW.TPL"));
    // A final dot means no extension.
    ASSERT_EQ(dos::ResolveHostPath("README.", host), 0);
    EXPECT_EQ(host, Host("readme"));
    // The dot is dropped from a directory and from a missing last component alike, so the file
    // would be created as NEW.
    ASSERT_EQ(dos::ResolveHostPath("units.\\NEW.", host), 0);
    EXPECT_EQ(host, Host("units/NEW"));
    EXPECT_EQ(dos::ResolveHostPath("NOSUCH\\NEW.TPL", host), dos::ErrPathNotFound);
    EXPECT_EQ(dos::ResolveHostPath("D:\\X", host), dos::ErrPathNotFound);
}

TEST_F(HostDirectory, CurrentDirectoryIsReadAndChangedAsDosPaths) {
    std::string start = dos::CurrentDirectory();
    ASSERT_EQ(start, "C:\\TMP\\" + DosName());
    ASSERT_EQ(dos::ChangeDirectory("long directory name"), 0);
    EXPECT_EQ(dos::CurrentDirectory(), start + "\\LONGDIRE");
    // An existing file that is no directory gives the same error as a missing path.
    EXPECT_EQ(dos::ChangeDirectory("readme"), dos::ErrPathNotFound);
    ASSERT_EQ(dos::ChangeDirectory("\\"), 0);
    EXPECT_EQ(dos::CurrentDirectory(), "C:\\");
    // Only the sign is checked, as the free space differs from host to host.
    EXPECT_GT(dos::DiskFree(), 0);
}

TEST_F(HostDirectory, LinuxArgumentsBecomeDosNamesAndDosFormsStay) {
    struct Case {
        std::string typed;
        std::string dos;
    };
    // A component that exists takes its DOS form and a missing one stays as typed: units is there
    // but units/setenv is not, only setenv.tpu, hence UNITS\setenv. Arguments that look like
    // options, already have a DOS drive or hold no slash come back unchanged.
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
        for (int e = dos::FindFirst(pattern, mask, rec); e == 0; e = dos::FindNext(rec)) {
            found.push_back(rec.Name);
        }
        return found;
    };
    using V = std::vector<std::string>;
    // Ordinary files are found whatever the mask, here with the archive bit and below with 0; the
    // mask only adds hidden files and directories to them.
    EXPECT_EQ(names("UNITS\\*.TPU", dos::AttrArchive), (V{"OTHER.TPU", "SETENV.TPU"}));
    EXPECT_EQ(names("units\\*.*", 0), (V{"OTHER.TPU", "SETENV.TPU"}));
    EXPECT_EQ(names("units\\*.*", dos::AttrAnyFile), (V{".", "..", "HIDDEN", "OTHER.TPU", "SETENV.TPU"}));
    EXPECT_EQ(names("*.*", dos::AttrDirectory), (V{".", "..", "LONGDIRE", "README", "UNITS"}));
    // A pattern without a dot asks for an empty extension, and mask 0 leaves out the directories,
    // so README alone remains.
    EXPECT_EQ(names("*", 0), (V{"README"}));
    EXPECT_EQ(names("*.XYZ", dos::AttrAnyFile), V{});
    dos::SearchRec rec;
    EXPECT_EQ(dos::FindFirst("NOSUCH\\*.*", dos::AttrAnyFile, rec), dos::ErrPathNotFound);
    ASSERT_EQ(dos::FindFirst("units\\setenv.tpu", 0, rec), 0);
    // The size is that of the text "unit" written by SetUp.
    EXPECT_EQ(rec.Size, 4u);
    EXPECT_EQ(rec.Attr, dos::AttrArchive);
}

TEST_F(HostDirectory, RecordFilesReadWriteAndReportDosErrors) {
    dos::RecordFile f;
    EXPECT_EQ(dos::Reset(f, "NOSUCH.DAT", 4), dos::ErrFileNotFound);
    EXPECT_EQ(dos::Reset(f, "NODIR\\X.DAT", 4), dos::ErrPathNotFound);
    EXPECT_EQ(dos::Reset(f, "UNITS", 4), dos::ErrAccessDenied);
    EXPECT_EQ(dos::Reset(f, "", 4), dos::ErrFileNotFound);
    // f has not been opened successfully by any call above, so the read fails before a buffer
    // matters.
    EXPECT_EQ(dos::BlockRead(f, nullptr, 1), rts::FileNotOpenError);

    ASSERT_EQ(dos::Rewrite(f, "data.bin", 4), 0);
    // The count is in records of 4 bytes: two records write "abcdefgh" and leave "ij" out.
    ASSERT_EQ(dos::BlockWrite(f, "abcdefghij", 2), 0);
    ASSERT_EQ(dos::BlockWrite(f, "XYZW", 1, nullptr), 0);
    ASSERT_EQ(dos::Close(f), 0);
    // Cuts the 12 bytes written to 10, which leaves two whole records and half of a third.
    ASSERT_EQ(truncate(Host("data.bin").c_str(), 10), 0);

    ASSERT_EQ(dos::Reset(f, "DATA.BIN", 4, dos::OpenMode::ReadOnly), 0);
    std::uint32_t records = 0;
    ASSERT_EQ(dos::FileSize(f, records), 0);
    EXPECT_EQ(records, 2u);  // the partial third record is not counted
    char buffer[12] = {};
    // Record 1 starts at byte 4, so the read returns "efgh" and leaves the position at byte 8.
    ASSERT_EQ(dos::Seek(f, 1), 0);
    ASSERT_EQ(dos::BlockRead(f, buffer, 1), 0);
    EXPECT_EQ(std::string(buffer, 4), "efgh");
    // Only 2 of the 4 bytes are left, and without a count to report it a short read is an error.
    EXPECT_EQ(dos::BlockRead(f, buffer, 1), rts::DiskReadError);
    // Starts at a value the read cannot give, so the 2 found later must have been stored by it.
    // With a count passed, reading fewer records than asked is no error.
    std::uint32_t done = 9;
    ASSERT_EQ(dos::Seek(f, 0), 0);
    ASSERT_EQ(dos::BlockRead(f, buffer, 3, &done), 0);
    EXPECT_EQ(done, 2u);
    EXPECT_EQ(dos::Close(f), 0);
    EXPECT_EQ(dos::Erase("data.bin"), 0);
    EXPECT_EQ(dos::Erase("data.bin"), dos::ErrFileNotFound);
}

TEST_F(HostDirectory, TemporaryFileReplacesTheTargetOnlyWhenCommitted) {
    Make("lib.tpl", "old");
    // An unusual mode, so that finding it again after the commit shows it was carried over from
    // the replaced file.
    chmod(Host("lib.tpl").c_str(), 0640);
    dos::RecordFile f;
    ASSERT_EQ(dos::RewriteTemporary(f, "LIB.TPL", 1), 0);
    ASSERT_EQ(dos::BlockWrite(f, "new!", 4), 0);
    dos::Discard(f);
    std::ifstream in(Host("lib.tpl"));
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "old");

    ASSERT_EQ(dos::RewriteTemporary(f, "LIB.TPL", 1), 0);
    ASSERT_EQ(dos::BlockWrite(f, "new!", 4), 0);
    ASSERT_EQ(dos::CommitReplace(f), 0);
    std::ifstream again(Host("lib.tpl"));
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(again), {}), "new!");
    struct stat st {};
    ASSERT_EQ(stat(Host("lib.tpl").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0640u);
    // Searching with every attribute shows hidden names as well, so a temporary file left behind
    // by the discard or the commit would appear in the list.
    std::vector<std::string> left;
    dos::SearchRec rec;
    for (int e = dos::FindFirst("*.*", dos::AttrAnyFile, rec); e == 0; e = dos::FindNext(rec)) {
        left.push_back(rec.Name);
    }
    EXPECT_EQ(left, (std::vector<std::string>{".", "..", "LIB.TPL", "LONGDIRE", "README", "UNITS"}));
}

}  // namespace
