// The scan of sources for environment variables and exit codes, on small
// pieces of code shaped like ours.
#include "man/check/source_scan.h"

#include <gtest/gtest.h>

namespace mancheck {
namespace {

// Scans one piece of code as if it were a whole program. The default path matters where a test
// looks for the file and line in a problem's text.
SourceFacts ScanOne(const std::string& code, const std::string& path = "prog/main.cpp") {
    return ScanSources({SourceFile{path, code}});
}

// A piece of code and the whole set of codes expected from it. The set holds 0 in every case
// below, even where the code has no main.
struct ExitCase {
    const char* what;
    const char* code;
    std::set<int> exitCodes;
};

class ExitCodeScan : public ::testing::TestWithParam<ExitCase> {};

// The set must match exactly and no problem may be reported, so a case that expects only 0 also
// shows that the scan passes over its code without complaint.
TEST_P(ExitCodeScan, FindsTheCodes) {
    SourceFacts facts = ScanOne(GetParam().code);
    EXPECT_EQ(facts.exitCodes, GetParam().exitCodes) << GetParam().code;
    EXPECT_TRUE(facts.problems.empty());
}

// Enumerators count on from the last value given: StopRead = 100 makes StopWrite 101, and 1'000 is
// read as 1000. Constants may be defined after their use, as DiskWriteError is. A parameter passed
// on adds no code, while both arms of "held != 0 ? 1 : 0" do. A return counts in main and in a
// function whose result main returns, so the 5 of Other stays out. In the last case 0 and 1 are
// assigned directly and 70 comes through FaultExitCode, while the result of Exec adds nothing.
INSTANTIATE_TEST_SUITE_P(
    Cases, ExitCodeScan,
    ::testing::Values(
        ExitCase{"literal", "void F() { rts::Halt(3); }", {0, 3}},
        ExitCase{"hexadecimal literal", "void F() { rts::Halt(0x10); }", {0, 16}},
        ExitCase{"constexpr constant",
                 "constexpr int ReadPastEnd = 100;\nvoid F() { rts::RunError(ReadPastEnd); }",
                 {0, 100}},
        ExitCase{"qualified enumerator",
                 "enum : int { StopNone = 0, StopRead = 100, StopWrite, StopLast = 1'000 };\n"
                 "void F() { rts::RunError(rts::StopWrite); std::exit(StopLast); }",
                 {0, 101, 1000}},
        ExitCase{"enumerator defined as another constant",
                 "enum class Fault { Write = rts::DiskWriteError, Heap = Overflow };\n"
                 "enum RunErrorCode : int { DiskWriteError = 101 };\nconstexpr int Overflow = 203;\n"
                 "void F() { std::exit(static_cast<int>(Fault::Write)); rts::Halt(Fault::Heap); }",
                 {0, 101, 203}},
        ExitCase{"enumerator in a cast",
                 "enum class Stop { Heap = 203 };\nvoid F() { rts::Halt(static_cast<int>(Stop::Heap)); }",
                 {0, 203}},
        ExitCase{"code and place", "void F(const void* p) { rts::RunErrorAt(204, p); }", {0, 204}},
        ExitCase{"parameter passed on",
                 "[[noreturn]] void End(int code, bool runError) {\n    std::_Exit(code);\n}\n"
                 "__attribute__((noinline)) void Stop(int code) { RunErrorAt(code, nullptr); }",
                 {0}},
        ExitCase{"declarations and definitions",
                 "[[noreturn]] void Halt(int code);\nvoid EndRun(int exitCode) { throw 1; }",
                 {0}},
        ExitCase{"comments, strings and other namespaces",
                 "// rts::Halt(7) in a comment\n/* exit(8) */\n"
                 "void F() { Puts(\"Halt(9)\"); atexit(G); pc::Halt(12); }",
                 {0}},
        ExitCase{"returns of main",
                 "int main() {\n    if (x) return 2;\n    return 0;\n}\nint Other() { return 5; }",
                 {0, 2}},
        ExitCase{
            "main returns what a function returns",
            "int RunTest(int n) {\n    if (n) return 1;\n    return 0;\n}\nint main() {\n    return ns::RunTest(3);\n}",
            {0, 1}},
        ExitCase{"ends of the librarian", "void Fatal() { EndRun(1); }\nvoid Usage() { EndRun(0); }", {0, 1}},
        ExitCase{"a simulated program's ends",
                 "void Process::Halt(std::uint8_t code) {\n    Unwind(code);\n}\n"
                 "void Process::RunError(std::uint8_t code) {\n    Halt(code);\n}\n"
                 "void Process::Start() {\n    hook(0x23, [this](Machine&) { Halt(255); });\n    RunError(200);\n}\n"
                 "void Shell(Process& p) {\n    p.Halt(held != 0 ? 1 : 0);\n    p->Halt(4);\n}",
                 {0, 1, 4, 200, 255}},
        ExitCase{"a code carried in a field", "int main() { rts::Halt(kestral::Run(params).exitCode); }", {0}},
        ExitCase{"a local code returned through main",
                 "constexpr int FaultExitCode = 70;\n"
                 "int RunSession() {\n    int code = 0;\n    code = dos.Exec(image).code;\n"
                 "    if (a) code = FaultExitCode;\n    if (code == 0 && b) "
                 "code = 1;\n"
                 "    auto check = [] { return true; };\n    return code;\n}\n"
                 "int main() { return RunSession(); }",
                 {0, 1, 70}}),
    [](const auto& testCase) {
        std::string name = testCase.param.what;
        // Spaces, commas and apostrophes are not allowed in a test's name: "code and place"
        // becomes "code_and_place". The names must still differ after this. The cast is needed
        // because isalnum is undefined for a negative char.
        for (char& c : name) {
            if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
        }
        return name;
    });

// The value given to RunError is known only when the program runs, so the codes expected are those
// of the DosError values that the DOS layer's functions return or assign.
TEST(ExitCodeScan, AnErrorPassedOnStandsForEveryErrorTheDosLayerReturns) {
    // The DOS layer's I/O errors are defined as the run-time stops, which a
    // later file defines.
    SourceFacts facts = ScanSources({
        SourceFile{"platform/dos/dos.h",
                   "enum class DosError : std::uint16_t { None = 0, FileNotFound = 2, AccessDenied = 5, "
                   "DiskWrite = rts::DiskWriteError, Unused = 77 };\n"
                   "enum : std::uint8_t { AttrHidden = 2 };"},
        SourceFile{"platform/dos/files.cpp",
                   "DosError Open() {\n    if (x) return DosError::FileNotFound;\n"
                   "    return host::ErrorOf(errno, DosError::AccessDenied);\n}\n"
                   "DosError Write() {\n    DosError error = DosError::None;\n    if (y) error = DosError::DiskWrite;\n"
                   "    return DosError::None;\n}"},
        SourceFile{"platform/rts/errors.h", "enum RunErrorCode : int { DiskReadError = 100, DiskWriteError = 101 };"},
        SourceFile{"helpgen/main.cpp",
                   "int main() {\n    if (dos::DosError error = Write(); error != dos::DosError::None) {\n"
                   "        rts::RunError(dos::RunErrorOf(error));\n    }\n    return 0;\n}"},
    });
    // Open gives 2 directly and 5 as the fallback handed to ErrorOf; Write gives 101 by assigning
    // DiskWrite, whose value comes from the third file. Unused (77) and DiskReadError (100) are
    // defined but never used, so they must not appear.
    EXPECT_EQ(facts.exitCodes, (std::set<int>{0, 2, 5, 101}));
    EXPECT_TRUE(facts.problems.empty());
}

// 128 plus a variable has no fixed value, so it sets endsBySignal instead of adding a number. Both
// forms are tried: a direct _exit in the handler, and a local code that main returns.
TEST(ExitCodeScan, ASignalNumberAbove128) {
    SourceFacts facts = ScanOne(
        "void OnStop(int signal) {\n    if (again) _exit(128 + signal);\n    stop = signal;\n}\n"
        "int main() {\n    int code = 0;\n    if (stop != 0) code = 128 + stop;\n    return code;\n}");
    EXPECT_EQ(facts.exitCodes, (std::set<int>{0}));
    EXPECT_TRUE(facts.endsBySignal);
    // The flag must stay off for an ordinary program, or the comparison with its page would fail.
    EXPECT_FALSE(ScanOne("int main() { return 0; }").endsBySignal);
}

// A local variable filled by an unknown call, with no DosError values to stand for it, must be
// reported rather than dropped. A parameter passed on, as in the cases above, is accepted instead.
TEST(ExitCodeScan, AnErrorPassedOnWithoutTheDosLayerIsAProblem) {
    SourceFacts facts = ScanOne("void F() { int e = G(); rts::Halt(e); }");
    EXPECT_EQ(facts.problems.size(), 1u);
}

// The name may be a literal or a constant array defined in the code, and secure_getenv counts like
// getenv. Calls that stand inside a comment or a string do not count.
TEST(EnvironmentScan, NamesReadWithGetenv) {
    SourceFacts facts = ScanOne(
        "const char* a = std::getenv(\"NO_COLOR\");\n"
        "auto b = secure_getenv(\"EMS_PAGES\");\n"
        "inline constexpr char PrinterCommandVariable[] = \"KORVAND_PRINTER\";\n"
        "const char* c = std::getenv(PrinterCommandVariable);\n"
        "// getenv(\"IN_A_COMMENT\")\n"
        "Puts(\"getenv(\\\"IN_A_STRING\\\")\");\n");
    EXPECT_EQ(facts.environment, (std::set<std::string>{"NO_COLOR", "EMS_PAGES", "KORVAND_PRINTER"}));
    EXPECT_TRUE(facts.problems.empty());
}

// Unlike an exit code, a name that arrives as a parameter is a problem, because the variable would
// otherwise be missing from the set unnoticed.
TEST(EnvironmentScan, ANameThatIsNotALiteralIsAProblem) {
    SourceFacts facts = ScanOne("void F(const char* name) { std::getenv(name); }");
    EXPECT_TRUE(facts.environment.empty());
    // Fatal, since the next line reads the first element.
    ASSERT_EQ(facts.problems.size(), 1u);
    EXPECT_NE(facts.problems[0].find("prog/main.cpp:1"), std::string::npos);
}

// The quote in the character literal '"' must not open a string, and the raw string ends only at
// )x", so the quotes around "text" belong to it. The texts are expected in source order, with \r\n
// as two real characters.
TEST(LiteralScan, TextsOfStringLiteralsWithTheirEscapesResolved) {
    SourceFacts facts = ScanOne(
        "// \"not in a comment\"\n"
        "Fatal(\"No file. Enter \\\"KESTRAL\\\" for help.\");\n"
        "char q = '\"'; Write(\"a\\r\\n\", R\"x(raw \"text\")x\");\n");
    EXPECT_EQ(facts.literals,
              (std::vector<std::string>{"No file. Enter \"KESTRAL\" for help.", "a\r\n", "raw \"text\""}));
}

// Comments and the insides of literals become spaces one for one, so a position in the blanked
// text is the same position in the code, and line breaks stay for counting lines. The quotes
// themselves remain. The mark in 1'000 opens no character literal, and the raw string's x(g)" h)x
// turns into nine spaces.
TEST(Blanking, KeepsOffsetsAndLineBreaks) {
    std::string code = "a /* b\n c */ \"d\\\"e\" 'f' 1'000 R\"x(g)\" h)x\" // i\nj";
    std::string blanked = Blanked(code);
    // Checked first and fatally: a wrong length is a plainer message than two long strings that
    // differ.
    ASSERT_EQ(blanked.size(), code.size());
    EXPECT_EQ(blanked, "a     \n      \"    \" ' ' 1'000 R\"         \"     \nj");
}

}  // namespace
}  // namespace mancheck
