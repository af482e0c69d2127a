#include "heaptest/replies.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <future>
#include <string>

namespace {

using heaptest::AskWord;
using heaptest::AskYesNo;
using heaptest::ReplyInput;

// Runs asks with the given input; returns what they wrote.
std::string Ask(const std::string& input, const std::function<void(ReplyInput&, std::FILE*)>& ask) {
    std::FILE* in = std::tmpfile();
    std::fwrite(input.data(), 1, input.size(), in);
    std::rewind(in);
    char* buffer = nullptr;
    std::size_t length = 0;
    std::FILE* out = open_memstream(&buffer, &length);
    ReplyInput replies{.stream = in};
    ask(replies, out);
    std::fclose(out);
    std::fclose(in);
    std::string written(buffer, length);
    std::free(buffer);
    return written;
}

const std::string Prompt = "Number [min:1, max:7000] ";
const std::string Illegal = "illegal Word. try again...\r\n";
const std::string Range = "Word out of range. try again...\r\n";

TEST(AskWord, Replies) {
    struct Case {
        std::string input;
        std::optional<std::uint16_t> value;
        std::string output;
    };
    const Case cases[] = {
        {"12\n", 12, Prompt},
        {"   \t12\n", 12, Prompt},
        {"\n\n  12\n", 12, Prompt},  // empty lines keep it waiting
        {"12 apples\n99\n", 12, Prompt},
        {"apples 12\n", 12, Prompt + Illegal + Prompt},
        {"a b 7\n", 7, Prompt + Illegal + Prompt + Illegal + Prompt},
        {"12x\n5\n", 5, Prompt + Illegal + Prompt},
        {"0\n7000\n", 7000, Prompt + Range + Prompt},
        {"7001 3\n4\n", 4, Prompt + Range + Prompt},  // the rest of a number's line is dropped
        {"65537\n1\n", 1, Prompt + Range + Prompt},
        {"99999999999999999999\n2\n", 2, Prompt + Range + Prompt},
        {"-3\n+3\n", 3, Prompt + Range + Prompt},
        {"12\r\n", 12, Prompt},
        {"12", 12, Prompt},
        {"", std::nullopt, Prompt},
        {"  \n \n", std::nullopt, Prompt},
        {"0\n", std::nullopt, Prompt + Range + Prompt},
        // Long words keep their meaning though only their head is kept.
        {std::string(100000, '0') + "12\n", 12, Prompt},
        {"-" + std::string(100000, '0') + "\n3\n", 3, Prompt + Range + Prompt},
        {std::string(100000, '7') + "\n3\n", 3, Prompt + Range + Prompt},
        {std::string(100000, '7') + "x\n3\n", 3, Prompt + Illegal + Prompt},
        {"+\n-\n+-3\n3\n", 3, Prompt + Illegal + Prompt + Illegal + Prompt + Illegal + Prompt},
        // CR ends a line as LF does, and CR LF is one line end.
        {"12\r", 12, Prompt},
        {"\r\r\n\n\r  12\r", 12, Prompt},
        {"7001 3\r4\r", 4, Prompt + Range + Prompt},
        {"7001 3\r\n4\r\n", 4, Prompt + Range + Prompt},
        {"apples\r12\r", 12, Prompt + Illegal + Prompt},
        {"12\r30\r", 12, Prompt},
    };
    for (const Case& c : cases) {
        std::optional<std::uint16_t> value;
        std::string written =
            Ask(c.input, [&](ReplyInput& in, std::FILE* out) { value = AskWord(in, out, "Number", 1, 7000); });
        EXPECT_EQ(value, c.value) << c.input;
        EXPECT_EQ(written, c.output) << c.input;
    }
}

// Questions asked in turn, as the program asks them, with each kind of line end.
TEST(Replies, EachQuestionStartsOnTheLineAfterTheLastReply) {
    for (const std::string lineEnd : {"\n", "\r", "\r\n"}) {
        const std::string input = "5 rest" + lineEnd + "6" + lineEnd + "y" + lineEnd + "N" + lineEnd;
        std::optional<std::uint16_t> a, b;
        std::optional<bool> yes, no;
        const std::string written = Ask(input, [&](ReplyInput& in, std::FILE* out) {
            a = AskWord(in, out, "A", 1, 10);
            b = AskWord(in, out, "B", 1, 10);
            yes = AskYesNo(in, out, "Y? ");
            no = AskYesNo(in, out, "N? ");
        });
        const std::string shown = testing::PrintToString(lineEnd);
        EXPECT_EQ(a, 5) << shown;
        EXPECT_EQ(b, 6) << shown;
        EXPECT_EQ(yes, true) << shown;
        EXPECT_EQ(no, false) << shown;
        // Every prompt once: no line end is read as an empty reply.
        EXPECT_EQ(written, "A [min:1, max:10] B [min:1, max:10] Y? N? ") << shown;
    }
}

// A reply ended by CR is taken at once, without waiting for a byte after it
// (an LF that may follow), so a program that sends the next reply only on
// seeing the next prompt is answered.
TEST(Replies, AReplyEndedByCrIsTakenWithoutWaitingForMore) {
    int ends[2];
    ASSERT_EQ(pipe(ends), 0);
    const std::string sent = "5\r6 x\ry\r";
    ASSERT_EQ(write(ends[1], sent.data(), sent.size()), static_cast<ssize_t>(sent.size()));
    std::FILE* in = fdopen(ends[0], "r");
    std::FILE* out = std::fopen("/dev/null", "w");
    auto asked = std::async(std::launch::async, [&] {
        ReplyInput replies{.stream = in};
        return AskWord(replies, out, "A", 1, 10) == 5 && AskWord(replies, out, "B", 1, 10) == 6 &&
               AskYesNo(replies, out, "C? ") == true;
    });
    const bool answered = asked.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
    close(ends[1]);  // a read that waits for more meets the end of input
    EXPECT_TRUE(answered);
    EXPECT_TRUE(asked.get());
    std::fclose(out);
    std::fclose(in);
}

TEST(AskYesNo, Replies) {
    const std::string prompt = "Use EMS? ";
    const std::string refused = "Acceptable responses are Y and N. try again...\r\n";
    struct Case {
        std::string input;
        std::optional<bool> value;
        std::string output;
    };
    const Case cases[] = {
        {"y\n", true, prompt},
        {"Y\n", true, prompt},
        {"n\n", false, prompt},
        {"N\r\n", false, prompt},
        {"yes\nn\n", false, prompt + refused + prompt},
        {"\ny\n", true, prompt + refused + prompt},
        {" y\nY\n", true, prompt + refused + prompt},
        {"x\n", std::nullopt, prompt + refused + prompt},
        {"y", true, prompt},
        {"", std::nullopt, prompt},
        // CR ends a line as LF does, and CR LF is one line end: its LF is
        // no empty line of its own.
        {"y\r", true, prompt},
        {"y\r\r\nn\n", true, prompt},
        {"y" + std::string(100000, '\r') + "\nn\n", true, prompt},
        {"yes\rn\r", false, prompt + refused + prompt},
        {"\r\ny\r\n", true, prompt + refused + prompt},
        {"\r\r\ny\r\n", true, prompt + refused + prompt + refused + prompt},
        {"\n\ry\n", true, prompt + refused + prompt + refused + prompt},  // LF CR is two line ends
        {"x\r\n", std::nullopt, prompt + refused + prompt},
        {"yn\ry\r", true, prompt + refused + prompt},
    };
    for (const Case& c : cases) {
        std::optional<bool> value;
        std::string written = Ask(c.input, [&](ReplyInput& in, std::FILE* out) { value = AskYesNo(in, out, prompt); });
        EXPECT_EQ(value, c.value) << c.input;
        EXPECT_EQ(written, c.output) << c.input;
    }
}

}  // namespace
