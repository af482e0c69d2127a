// Each manual page against its program: the usual sections, every environment
// variable the program's sources read, exactly the exit codes they can end
// with, and no warning when groff formats it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "man/check/linked_sources.h"
#include "man/check/manual_page.h"
#include "man/check/source_scan.h"

namespace mancheck {
namespace {

// One manual page under test. The program name selects the page and the linker map, and linkDir is
// passed on to LinkedSources.
struct PageCase {
    std::string program;
    std::string linkDir;
};

// GoogleTest finds this through the namespace of PageCase, so it has to stay beside the struct;
// without it a failure would show the parameter as raw bytes.
void PrintTo(const PageCase& c, std::ostream* os) { *os << c.program; }

// "name=link directory" pairs, separated by commas.
std::vector<PageCase> PageCases() {
    std::vector<PageCase> cases;
    std::istringstream list{std::string(MAN_LINKED_PROGRAMS)};
    for (std::string entry; std::getline(list, entry, ',');) {
        // "x=lib/x" gives program "x" and linkDir "lib/x". An entry without '=' would give its
        // whole text for both, since npos + 1 wraps to 0.
        std::size_t equals = entry.find('=');
        cases.push_back(PageCase{entry.substr(0, equals), entry.substr(equals + 1)});
    }
    return cases;
}

// A file that cannot be opened reads as an empty string, with no error of its own.
std::string ReadFile(const std::string& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

std::string PagePath(const std::string& program) { return std::string(MAN_PAGE_DIR) + "/" + program + ".1"; }

// Each test runs once for every entry of PageCases. The helpers read and scan the files afresh at
// each call, so a test that needs several facts keeps the result.
class PageOfProgram : public ::testing::TestWithParam<PageCase> {
protected:
    // EXPECT rather than ASSERT, because a fatal assertion cannot be used in a function that
    // returns a value. A problem therefore fails the test, and the comparison still runs on
    // whatever was found.
    SourceFacts ProgramFacts() {
        std::string problem;
        std::vector<std::string> paths = LinkedSources({std::string(MAN_MAP_DIR) + "/" + GetParam().program + ".map",
                                                        GetParam().linkDir, SUITE_SOURCE_DIR, SUITE_BUILD_DIR},
                                                       problem);
        EXPECT_EQ(problem, "");
        EXPECT_FALSE(paths.empty());
        std::vector<SourceFile> files;
        for (const std::string& path : paths) files.push_back(SourceFile{path, ReadFile(path)});
        SourceFacts facts = ScanSources(files);
        EXPECT_EQ(facts.problems, std::vector<std::string>{});
        return facts;
    }

    ManualPage Page() {
        ManualPage page = ReadManualPage(ReadFile(PagePath(GetParam().program)));
        EXPECT_EQ(page.problems, std::vector<std::string>{});
        return page;
    }
};

TEST_P(PageOfProgram, HasTheUsualSectionsInOrder) {
    // Each inner list is one place in the order, filled by any of its names. Other sections may
    // stand between the usual ones.
    std::vector<std::vector<std::string>> usual = {{"NAME"},        {"SYNOPSIS"}, {"DESCRIPTION"}, {"OPTIONS", "KEYS"},
                                                   {"ENVIRONMENT"}, {"FILES"},    {"EXIT STATUS"}, {"EXAMPLES"}};
    std::vector<std::string> sections = Page().sections;
    auto at = sections.begin();
    for (const auto& choices : usual) {
        // The search goes on from the last match, so order counts: with OPTIONS before
        // DESCRIPTION, OPTIONS is no longer found once DESCRIPTION has been.
        at = std::find_if(at, sections.end(), [&](const std::string& s) {
            return std::find(choices.begin(), choices.end(), s) != choices.end();
        });
        ASSERT_NE(at, sections.end()) << "no " << choices.front() << " after the sections before it";
    }
}

TEST_P(PageOfProgram, NamesEveryEnvironmentVariableItsSourcesRead) {
    std::set<std::string> named = Page().environment;
    // The check goes one way: a page may name more variables than the sources read. The loop's
    // reference to the member keeps the whole temporary alive until the loop ends.
    for (const std::string& variable : ProgramFacts().environment) {
        EXPECT_TRUE(named.count(variable)) << variable << " is read but not under ENVIRONMENT";
    }
}

TEST_P(PageOfProgram, NamesExactlyTheExitCodesItsSourcesCanEndWith) {
    ManualPage page = Page();
    SourceFacts facts = ProgramFacts();
    EXPECT_EQ(page.endsBySignal, facts.endsBySignal) << "128+n, the run stopped by signal n";
    std::set<int> named = page.exitCodes;
    std::set<int> used = facts.exitCodes;
    // Two loops instead of one comparison of the sets, so that a failure tells which side lacks
    // the code.
    for (int code : used) EXPECT_TRUE(named.count(code)) << code << " can end the run but is not under EXIT STATUS";
    for (int code : named) EXPECT_TRUE(used.count(code)) << code << " is under EXIT STATUS but nothing ends with it";
}

// A message under DIAGNOSTICS is written by the program: each piece of its
// fixed text (longer than a mark of punctuation) is in a string of the sources.
TEST_P(PageOfProgram, NamesOnlyMessagesItsSourcesWrite) {
    std::vector<std::string> literals = ProgramFacts().literals;
    for (const std::vector<std::string>& message : Page().messages) {
        for (const std::string& piece : message) {
            // Spaces do not count: ": " has one character and is skipped, "OK" has two and is
            // looked for.
            if (std::count_if(piece.begin(), piece.end(), [](char c) { return c != ' '; }) < 2) continue;
            bool written = std::any_of(literals.begin(), literals.end(), [&](const std::string& literal) {
                return literal.find(piece) != std::string::npos;
            });
            EXPECT_TRUE(written) << "\"" << piece << "\" is under DIAGNOSTICS but in no string of the sources";
        }
    }
}

TEST_P(PageOfProgram, FormatsWithoutWarnings) {
    if (std::system("command -v groff >/dev/null 2>&1") != 0) GTEST_SKIP() << "groff is not installed";
    // With -z groff prints no formatted page, so what comes through the pipe is its warnings,
    // brought over from standard error by 2>&1.
    std::string command = "groff -ww -z -man '" + PagePath(GetParam().program) + "' 2>&1";
    std::FILE* pipe = popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    std::string warnings;
    char buffer[512];
    // Read to the end before pclose, so that groff is not cut off while still writing.
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) warnings.append(buffer, n);
    EXPECT_EQ(pclose(pipe), 0);
    EXPECT_EQ(warnings, "");
}

// The program name becomes part of the test's name, where GoogleTest takes only letters, digits
// and underscores and wants each name once.
INSTANTIATE_TEST_SUITE_P(Programs, PageOfProgram, ::testing::ValuesIn(PageCases()),
                         [](const auto& testCase) { return testCase.param.program; });

}  // namespace
}  // namespace mancheck
