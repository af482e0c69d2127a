// The listings kept between lookups: used again while their directory is
// unchanged, never once it has changed, and never when they were taken in
// the same clock step as the directory's last change.
#include "platform/dos/internal/directory_listing.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>

#include "platform/dos/internal/host.h"
#include "testing/scratch_dir.h"

namespace {

using dos::host::DirectoryListings;

// A directory of two long names that fit to one form and a name in mixed case.
class DirectoryListingTest : public ::testing::Test {
protected:
    void SetUp() override {
        dir_.WriteText("verylongname.pascal", "a");
        dir_.WriteText("verylongname.passage", "b");
        dir_.WriteText("Mixed.Txt", "c");
        ASSERT_EQ(stat(dir_.path().c_str(), &made_), 0);
    }

    // The directory's times set an hour back from when it was made, as those
    // of a directory nobody has changed for a while.
    void Age() const {
        timespec times[2] = {{made_.st_atim.tv_sec - 3600, 0}, {made_.st_mtim.tv_sec - 3600, 0}};
        ASSERT_EQ(utimensat(AT_FDCWD, dir_.path().c_str(), times, 0), 0);
    }

    // The host name a DOS component finds; empty for none.
    std::string Found(const std::string& component) const {
        std::string hostName;
        return dos::host::FindEntry(dir_.path(), component, hostName) == dos::DosError::None ? hostName : "";
    }

    testing_support::ScratchDir dir_{'k'};
    struct stat made_ {};
};

TEST_F(DirectoryListingTest, AnUnchangedDirectoryIsListedOnceForManyLookups) {
    Age();
    std::uint64_t before = DirectoryListings();
    for (int round = 0; round < 3; ++round) {
        EXPECT_EQ(Found("VERYLONG.PAS"), "verylongname.pascal");
        EXPECT_EQ(Found("VERYLO~2.PAS"), "verylongname.passage");
        EXPECT_EQ(Found("MIXED.TXT"), "Mixed.Txt");
        EXPECT_EQ(Found("NOTHERE.TXT"), "");
    }
    EXPECT_EQ(DirectoryListings() - before, 1u);
}

// Each change comes after a listing was kept, and the next lookup sees it,
// also when the directory's modification time is then set back to what it
// was (its change time still tells).
TEST_F(DirectoryListingTest, EveryChangeOfTheDirectoryIsSeenAtTheNextLookup) {
    struct Change {
        const char* what;
        std::function<void(const testing_support::ScratchDir&)> make;
        const char* component;
        const char* foundAfter;
    };
    const Change changes[] = {
        {"a long name added", [](const auto& d) { d.WriteText("verylongname.pasta", "d"); }, "VERYLO~3.PAS",
         "verylongname.pasta"},
        {"a long name removed", [](const auto& d) { std::remove((d / "verylongname.pascal").c_str()); }, "VERYLONG.PAS",
         ""},
        {"a name renamed",
         [](const auto& d) { std::rename((d / "Mixed.Txt").c_str(), (d / "othername.text").c_str()); }, "OTHERNAM.TEX",
         "othername.text"},
    };
    for (const Change& change : changes) {
        for (bool timeSetBack : {false, true}) {
            SetUp();  // afresh for each case
            Age();
            Found(change.component);  // the listing kept
            change.make(dir_);
            if (timeSetBack) Age();
            EXPECT_EQ(Found(change.component), change.foundAfter)
                << change.what << (timeSetBack ? ", time set back" : "");
            for (const std::string& name : dir_.Names()) std::remove((dir_ / name).c_str());
        }
    }
}

// The directory was just made: a change within the same clock step as the
// listing would not move its times, so the listing is not used again.
TEST_F(DirectoryListingTest, ADirectoryChangedJustBeforeItsListingIsListedAtEveryLookup) {
    std::uint64_t before = DirectoryListings();
    EXPECT_EQ(Found("VERYLO~2.PAS"), "verylongname.passage");
    EXPECT_EQ(Found("VERYLO~2.PAS"), "verylongname.passage");
    EXPECT_EQ(DirectoryListings() - before, 2u);
}

TEST_F(DirectoryListingTest, NamesAndTheirDosNamesInByteOrder) {
    dos::host::GivenNames given;
    dos::host::DirectoryListing listing(dir_.path(), given);
    EXPECT_EQ(listing.Names(), (std::vector<std::string>{"Mixed.Txt", "verylongname.pascal", "verylongname.passage"}));
    EXPECT_EQ(listing.DosNameOf("verylongname.passage"), "VERYLO~2.PAS");
    EXPECT_EQ(listing.DosNameOf("absent"), "");
    EXPECT_EQ(listing.DosNames(), (std::vector<std::string>{"MIXED.TXT", "VERYLONG.PAS", "VERYLO~2.PAS"}));
}

}  // namespace
