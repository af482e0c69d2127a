/*
 * Checks that text beyond the declared maximum is cut on assignment and on append.
 */
#include "platform/rts/short_string.h"

#include <gtest/gtest.h>

#include <string>

using rts::ShortString;

TEST(ShortString, AssigningLongerTextCutsItToTheMaximum) {
    ShortString<5> s = "abcdefgh";
    EXPECT_EQ(s.view(), "abcde");
    s = "xy";
    EXPECT_EQ(s.length(), 2u);
    ShortString<3> t;
    t = s;
    EXPECT_EQ(t.view(), "xy");
    // Cutting comes before the length is stored in one byte, where 300 would become 44.
    ShortString<255> full(std::string(300, 'z'));
    EXPECT_EQ(full.length(), 255u);
}

TEST(ShortString, AppendingCutsAtTheMaximum) {
    ShortString<4> s = "ab";
    s += "cdef";
    EXPECT_EQ(s.view(), "abcd");
    s += 'x';
    EXPECT_EQ(s.view(), "abcd");
    EXPECT_EQ(s.at1(1), 'a');
}
