#include "heaptest/replies.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>

namespace {

using heaptest::AskWord;
using heaptest::AskYesNo;

// Runs an ask with the given input; returns what it wrote.
template <typename Result>
std::string Ask(const std::string& input, Result& result,
                const std::function<Result(std::FILE*, std::FILE*)>& ask) {
    std::FILE* in = std::tmpfile();
    std::fwrite(input.data(), 1, input.size(), in);
    std::rewind(in);
    char* buffer = nullptr;
    std::size_t length = 0;
    std::FILE* out = open_memstream(&buffer, &length);
    result = ask(in, out);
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
    };
    for (const Case& c : cases) {
        std::optional<std::uint16_t> value;
        std::string written = Ask<std::optional<std::uint16_t>>(
            c.input, value, [](std::FILE* in, std::FILE* out) { return AskWord(in, out, "Number", 1, 7000); });
        EXPECT_EQ(value, c.value) << c.input;
        EXPECT_EQ(written, c.output) << c.input;
    }
}

TEST(AskWord, NextReadStartsOnTheLineAfterTheNumber) {
    std::string input = "5 rest\n6\n";
    std::FILE* in = fmemopen(input.data(), input.size(), "r");
    std::FILE* out = std::fopen("/dev/null", "w");
    EXPECT_EQ(AskWord(in, out, "A", 1, 10), 5);
    EXPECT_EQ(AskWord(in, out, "B", 1, 10), 6);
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
        {"y\r\r\nn\n", false, prompt + refused + prompt},
        {"y" + std::string(100000, '\r') + "\nn\n", false, prompt + refused + prompt},
    };
    for (const Case& c : cases) {
        std::optional<bool> value;
        std::string written = Ask<std::optional<bool>>(
            c.input, value, [&](std::FILE* in, std::FILE* out) { return AskYesNo(in, out, prompt); });
        EXPECT_EQ(value, c.value) << c.input;
        EXPECT_EQ(written, c.output) << c.input;
    }
}

}  // namespace
