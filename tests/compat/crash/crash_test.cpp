// In-process checks of the pieces a crash report is made of.
#include "crash/crash.h"

#include "frame_parse.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <csignal>
#include <ctime>
#include <sys/stat.h>
#include <unistd.h>
#include <cstring>
#include <string>
#include <vector>

using namespace compat::crash;

using crash_test::parseFrame;
using crash_test::splitLines;

TEST(CrashText, BufferCutsWhatDoesNotFitAndStaysTerminated) {
    char storage[8];
    TextBuffer text(storage, sizeof storage);
    // Eight bytes hold seven characters and the terminator. "abc" takes three, so of the six
    // digits 00BEEF only 00BE fits; the rest is dropped and the buffer remembers it was cut.
    text.Append("abc").AppendHex(0xbeef, 6, true);
    EXPECT_STREQ(storage, "abc00BE");
    EXPECT_TRUE(text.truncated());
    EXPECT_EQ(text.remaining(), 0u);

    char dec[32];
    TextBuffer numbers(dec, sizeof dec);
    // The smallest 64-bit value has no positive counterpart, so a formatter that simply negates it
    // would overflow. It is written as a subtraction because 9223372036854775808 does not fit a
    // long long literal. The 7 is padded with a zero to two digits.
    numbers.AppendDec(-9223372036854775807LL - 1).Append(' ').AppendDec(7, 2);
    EXPECT_STREQ(dec, "-9223372036854775808 07");
    EXPECT_FALSE(numbers.truncated());
}

TEST(CrashText, HeaderNamesTheCodeOrCallsItUnknown) {
    char storage[256];
    TextBuffer a(storage, sizeof storage);
    // The address is padded to eight digits, and the longer one below is printed whole. Address
    // and thread are in capital hexadecimal, thread 0x2a being 2A, while the exception code is in
    // small letters.
    AppendExceptionHeader(a, EXCEPTION_BREAKPOINT, reinterpret_cast<void*>(0x1234), 0x2a);
    EXPECT_STREQ(storage, "Exception 'EXCEPTION_BREAKPOINT' (code 0x80000003) at address 00001234 in thread 2A\r\n\r\n");

    TextBuffer b(storage, sizeof storage);
    AppendExceptionHeader(b, EXCEPTION_CPP_UNHANDLED, reinterpret_cast<void*>(0x7f00deadbeefULL), 1);
    EXPECT_STREQ(storage, "Unknown exception (code 0xe06d7363) at address 7F00DEADBEEF in thread 1\r\n\r\n");
}

TEST(CrashText, AllTwentyCodesHaveTheirNames) {
    // The codes are spelled as numbers rather than through their macros, so that a macro with a
    // wrong value is noticed.
    const std::pair<DWORD, const char*> table[] = {
        {0xC0000005, "EXCEPTION_ACCESS_VIOLATION"},      {0xC000008C, "EXCEPTION_ARRAY_BOUNDS_EXCEEDED"},
        {0x80000003, "EXCEPTION_BREAKPOINT"},            {0x80000002, "EXCEPTION_DATATYPE_MISALIGNMENT"},
        {0xC000008D, "EXCEPTION_FLT_DENORMAL_OPERAND"},  {0xC000008E, "EXCEPTION_FLT_DIVIDE_BY_ZERO"},
        {0xC000008F, "EXCEPTION_FLT_INEXACT_RESULT"},    {0xC0000090, "EXCEPTION_FLT_INVALID_OPERATION"},
        {0xC0000091, "EXCEPTION_FLT_OVERFLOW"},          {0xC0000092, "EXCEPTION_FLT_STACK_CHECK"},
        {0xC0000093, "EXCEPTION_FLT_UNDERFLOW"},         {0xC000001D, "EXCEPTION_ILLEGAL_INSTRUCTION"},
        {0xC0000006, "EXCEPTION_IN_PAGE_ERROR"},         {0xC0000094, "EXCEPTION_INT_DIVIDE_BY_ZERO"},
        {0xC0000095, "EXCEPTION_INT_OVERFLOW"},          {0xC0000026, "EXCEPTION_INVALID_DISPOSITION"},
        {0xC0000025, "EXCEPTION_NONCONTINUABLE_EXCEPTION"}, {0xC0000096, "EXCEPTION_PRIV_INSTRUCTION"},
        {0x80000004, "EXCEPTION_SINGLE_STEP"},           {0xC00000FD, "EXCEPTION_STACK_OVERFLOW"},
    };
    for (const auto& [code, name] : table) {
        ASSERT_NE(ExceptionName(code), nullptr) << std::hex << code;
        EXPECT_STREQ(ExceptionName(code), name);
    }
    // Null is the answer for a code without a name, such as this one, which the header test above
    // expects to be printed as "Unknown exception".
    EXPECT_EQ(ExceptionName(EXCEPTION_CPP_UNHANDLED), nullptr);
    EXPECT_EQ(ExceptionName(STATUS_FATAL_APP_EXIT), nullptr);
    EXPECT_EQ(ExceptionName(0), nullptr);
}

TEST(CrashSignals, SignalsMapToExceptionCodes) {
    // A made-up stack pointer. A SIGSEGV fault close below it counts as a stack overflow, one far
    // away as an access violation. Both signal codes appear on either side, so the distance has to
    // decide: sp - 8 and sp - 4096 are overflows, 0 and 0x5000 are not.
    const std::uintptr_t sp = 0x7ffd00100000;
    struct Case {
        int signal, code;
        std::uintptr_t fault;
        DWORD expected;
    } cases[] = {
        {SIGSEGV, SEGV_MAPERR, 0, EXCEPTION_ACCESS_VIOLATION},
        {SIGSEGV, SEGV_ACCERR, 0x5000, EXCEPTION_ACCESS_VIOLATION},
        {SIGSEGV, SEGV_MAPERR, sp - 8, EXCEPTION_STACK_OVERFLOW},
        {SIGSEGV, SEGV_ACCERR, sp - 4096, EXCEPTION_STACK_OVERFLOW},
        {SIGFPE, FPE_INTDIV, 0, EXCEPTION_INT_DIVIDE_BY_ZERO},
        {SIGFPE, FPE_INTOVF, 0, EXCEPTION_INT_OVERFLOW},
        {SIGFPE, FPE_FLTDIV, 0, EXCEPTION_FLT_DIVIDE_BY_ZERO},
        {SIGFPE, FPE_FLTINV, 0, EXCEPTION_FLT_INVALID_OPERATION},
        {SIGFPE, FPE_FLTSUB, 0, EXCEPTION_ARRAY_BOUNDS_EXCEEDED},
        {SIGILL, ILL_ILLOPN, 0, EXCEPTION_ILLEGAL_INSTRUCTION},
        {SIGILL, ILL_PRVOPC, 0, EXCEPTION_PRIV_INSTRUCTION},
        {SIGBUS, BUS_ADRALN, 0, EXCEPTION_DATATYPE_MISALIGNMENT},
        {SIGBUS, BUS_ADRERR, 0x1000, EXCEPTION_IN_PAGE_ERROR},
        {SIGTRAP, SI_KERNEL, 0, EXCEPTION_BREAKPOINT},
        {SIGTRAP, TRAP_BRKPT, 0, EXCEPTION_BREAKPOINT},
        {SIGTRAP, TRAP_TRACE, 0, EXCEPTION_SINGLE_STEP},
        {SIGABRT, SI_TKILL, 0, STATUS_FATAL_APP_EXIT},
    };
    // SIGTRAP is listed with both SI_KERNEL and TRAP_BRKPT, as an int3 on x86 Linux arrives with
    // the former; both must give a breakpoint.
    for (const Case& c : cases) {
        EXPECT_EQ(ExceptionCodeForSignal(c.signal, c.code, c.fault, sp), c.expected)
            << "signal " << c.signal << " code " << c.code;
    }
}

TEST(CrashDemangle, ReadableNamesForCommonShapes) {
    // Parameters and return types are left out, template arguments are kept, and endings such as
    // ".cold" and ABI tags such as B5cxx11 are dropped. Qualifiers follow what they qualify: in
    // VPKc, Kc is "char const", P adds the star and V the last word, giving "char const*
    // volatile". Lj88E is an unsigned literal and prints as 88u, and the pack JilE is spread into
    // "int, long".
    const std::pair<const char*, const char*> table[] = {
        {"_Z3foov", "foo"},
        {"_ZN3mwk4core12CApplication4TickEv", "mwk::core::CApplication::Tick"},
        {"_ZNK3mwk4core4Name3StrEv", "mwk::core::Name::Str"},
        {"_ZN12_GLOBAL__N_16Helper3RunEi", "(anonymous namespace)::Helper::Run"},
        {"_ZN3mwk4diag18CCustomStackWalkerC2Ev", "mwk::diag::CCustomStackWalker::CCustomStackWalker"},
        {"_ZN3mwk4diag18CCustomStackWalkerD0Ev", "mwk::diag::CCustomStackWalker::~CCustomStackWalker"},
        {"_ZNSt6thread6_StateD2Ev", "std::thread::_State::~_State"},
        {"_ZL6helperv", "helper"},
        {"_ZN1aC1Ev", "a::a"},
        {"_ZN3fooE", "foo"},
        {"_ZN1a1bB5cxx111cEv", "a::b::c"},
        {"_ZN3foo3barEv.cold", "foo::bar"},
        {"_ZN3FooclEv", "Foo::operator()"},
        {"_ZN3FooaSERKS_", "Foo::operator="},
        {"_ZplRK1AS1_", "operator+"},
        {"_ZNSt6vectorIiSaIiEE9push_backERKi", "std::vector<int, std::allocator<int>>::push_back"},
        {"_ZN5boost12lexical_castIiVPKcEET_RKT0_", "boost::lexical_cast<int, char const* volatile>"},
        {"_ZN5boost10conversion6detail14throw_bad_castIVPKciEEvv",
         "boost::conversion::detail::throw_bad_cast<char const* volatile, int>"},
        {"_ZN3mwk4core12CFixedStringILj88EcE6AssignEPKc", "mwk::core::CFixedString<88u, char>::Assign"},
        {"_ZN3FooI3BarEC2Ev", "Foo<Bar>::Foo"},
        {"_Z3maxIJilEEvDpT_", "max<int, long>"},
        {"_ZN3mwk4misc10CRefHandleINS_3gui7CWindowEED1Ev", "mwk::misc::CRefHandle<mwk::gui::CWindow>::~CRefHandle"},
        {"_ZNSt3mapISsiSt4lessISsESaISt4pairIKSsiEEEixERS3_",
         "std::map<std::string, int, std::less<std::string>, std::allocator<std::pair<std::string const, int>>>::operator[]"},
    };
    for (const auto& [mangled, readable] : table) {
        char out[256];
        EXPECT_TRUE(DemangleName(mangled, out, sizeof out)) << mangled;
        EXPECT_STREQ(out, readable) << mangled;
    }
}

TEST(CrashDemangle, TypeNamesAsTypeInfoGivesThem) {
    // These are encodings as std::type_info::name() returns them, without the _Z that starts a
    // function's name. The dump needs them to name the type of an uncaught exception.
    const std::pair<const char*, const char*> table[] = {
        {"St13runtime_error", "std::runtime_error"},
        {"N5boost16bad_lexical_castE", "boost::bad_lexical_cast"},
        {"N5boost10wrapexceptINS_16bad_lexical_castEEE", "boost::wrapexcept<boost::bad_lexical_cast>"},
        {"i", "int"},
        {"PKc", "char const*"},
    };
    for (const auto& [mangled, readable] : table) {
        char out[128];
        EXPECT_TRUE(DemangleTypeName(mangled, out, sizeof out)) << mangled;
        EXPECT_STREQ(out, readable) << mangled;
    }
    // In "main" the leading m is by itself the code for unsigned long, with "ain" left over, so
    // stopping at the first complete type would wrongly accept it. FvvE encodes a function type
    // and is refused as well.
    char out[64];
    // A type name must be understood whole; a function name is not a type.
    EXPECT_FALSE(DemangleTypeName("main", out, sizeof out));
    EXPECT_FALSE(DemangleTypeName("_Z3foov", out, sizeof out));
    EXPECT_FALSE(DemangleTypeName("FvvE", out, sizeof out));
}

TEST(CrashDemangle, UnknownShapesAndBrokenNamesAreRefused) {
    // The list mixes valid encodings that are not supported with broken ones. In the long
    // CRefHandle name the length 3 stands before the four letters of "misc", so what follows no
    // longer parses; in _ZN99abcE the length runs past the end. St13runtime_error is a type, which
    // only DemangleTypeName takes.
    const char* refused[] = {
        "main", "__cxa_throw", "St13runtime_error", "_ZN3mwk3misc10CRefHandleINS_3gui7CWindowEED1Ev", "_ZN3foo", "_ZN99abcE", "_Z", "", "_ZNE",
        "_ZN1aC1", "_ZZ4mainE1x", "_ZTV3Foo", "_ZN3fooIT_E3barEv", "_ZN3FooIS0_E3barEv", "_ZNK3FoocviEv",
        "_ZN3fooILZ3barvEE3bazEv", "_ZN3fooIiE3bar", "_ZN3fooIi", "_ZN3fooIL", "_ZN3fooILi",
    };
    for (const char* name : refused) {
        char out[64];
        EXPECT_FALSE(DemangleName(name, out, sizeof out)) << name;
        // A refusal must also leave an empty string, not the part that was read before the
        // failure.
        EXPECT_STREQ(out, "") << name;
    }
    // "mwk::core" needs ten bytes with its terminator. A name that does not fit is refused whole,
    // unlike text in a TextBuffer, which is cut.
    char tiny[4];
    EXPECT_FALSE(DemangleName("_ZN3mwk4coreE", tiny, sizeof tiny));
    EXPECT_STREQ(tiny, "");
    EXPECT_FALSE(DemangleName(nullptr, tiny, sizeof tiny));
    // Deep nesting is refused rather than followed down.
    std::string deep = "_Z3fooI" + std::string(500, 'P') + "iE";
    // The readable name would be foo<int with 500 stars and a closing bracket, 508 characters, so
    // it would fit here. The refusal must therefore come from the depth and not from lack of room.
    char out[1024];
    EXPECT_FALSE(DemangleName(deep.c_str(), out, sizeof out));
}

// ---- Modules and stack walks of the running test --------------------------------------------

extern "C" __attribute__((noinline)) int CrashTestMarker() { return 42; }

TEST(CrashModules, TheTableHoldsThisProgram) {
    ASSERT_TRUE(RefreshModules());
    ASSERT_GT(ModuleCount(), 0u);
    // The address of a function in this program must fall inside the program's own module.
    const Module* self = FindModule(reinterpret_cast<std::uintptr_t>(&CrashTestMarker));
    ASSERT_NE(self, nullptr);
    EXPECT_STREQ(self->name, "compat_crash_tests");
    // The name is the last part of the path: for "/a/bc" the last slash is at 5 - 2 - 1 = 2.
    EXPECT_EQ(std::string(self->path).rfind('/'), std::string(self->path).size() - std::strlen(self->name) - 1);
    EXPECT_LE(self->base, self->start);
    EXPECT_EQ(FindModule(0), nullptr);
    // The C library is there too, with its own base.
    const Module* libc = nullptr;
    for (std::size_t i = 0; i < ModuleCount(); ++i) {
        if (std::string(ModuleAt(i)->name).rfind("libc.so", 0) == 0) libc = ModuleAt(i);
    }
    ASSERT_NE(libc, nullptr);
    EXPECT_EQ(FindModule(libc->start), libc);
    // The end is exclusive, so end - 1 is the last address that still belongs to the module.
    EXPECT_EQ(FindModule(libc->end - 1), libc);
    EXPECT_NE(libc->base, self->base);
    // An index equal to the count gives null instead of reading past the table.
    EXPECT_EQ(ModuleAt(ModuleCount()), nullptr);
}

namespace {

// The text is what fitted into the buffer, and the line count is what AppendStack returned; the
// first walk test checks that the two agree.
struct WalkResult {
    std::string text;
    std::size_t lines = 0;
};

// getcontext records the registers at this point, so the walk begins in this very function. It has
// to stay a real call with a C name, since the tests look for that name in the first line.
extern "C" __attribute__((noinline)) void CrashTestWalkHere(WalkResult* result, std::size_t capacity) {
    std::vector<char> storage(capacity);
    TextBuffer text(storage.data(), storage.size());
    ucontext_t here;
    ::getcontext(&here);
    result->lines = AppendStack(text, &here, false);
    // Copied into the result here because the text lies in storage, which is freed on return.
    result->text = text.data();
}

extern "C" __attribute__((noinline)) int CrashTestRecurse(int depth, WalkResult* result, std::size_t capacity) {
    if (depth == 0) {
        CrashTestWalkHere(result, capacity);
        return 0;
    }
    // The addition after the call keeps it out of tail position. The tests count one stack frame
    // for each level, so turning the recursion into a loop would break them.
    return CrashTestRecurse(depth - 1, result, capacity) + 1;
}

}  // namespace

TEST(CrashStack, WalkNamesTheCallersInOrder) {
    ASSERT_TRUE(RefreshModules());
    WalkResult result;
    CrashTestRecurse(2, &result, 65536);
    std::vector<std::string> lines = splitLines(result.text);
    ASSERT_GE(lines.size(), 5u) << result.text;
    EXPECT_EQ(lines.size(), result.lines);
    std::string module, function;
    ASSERT_TRUE(parseFrame(lines[0], module, function)) << lines[0];
    EXPECT_EQ(module, "compat_crash_tests");
    EXPECT_EQ(function, "CrashTestWalkHere");
    for (int i = 1; i <= 3; ++i) {
        ASSERT_TRUE(parseFrame(lines[i], module, function)) << lines[i];
        EXPECT_EQ(function, "CrashTestRecurse") << lines[i];
    }
    // The test body is a member function: its name comes out readable.
    ASSERT_TRUE(parseFrame(lines[4], module, function)) << lines[4];
    EXPECT_EQ(function, "CrashStack_WalkNamesTheCallersInOrder_Test::TestBody") << lines[4];
}

TEST(CrashStack, EndlessRecursionStopsAfterAThousandRepeats) {
    WalkResult result;
    // This makes 1501 frames, more than the walk follows, and the 1 MiB buffer is there so that
    // the repeats and not the room end it. The innermost frame stands at its call of
    // CrashTestWalkHere and the other 1500 at the recursive call, which is why that one is counted
    // apart below.
    CrashTestRecurse(1500, &result, 1 << 20);
    std::vector<std::string> lines = splitLines(result.text);
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back(), "StackWalk64-Endless-Callstack!");
    std::size_t recursions = 0;
    for (const std::string& l : lines) recursions += l.find(": CrashTestRecurse") != std::string::npos;
    // The frame that called the walk, the first frame at the recursion's return address and a
    // thousand repeats of it.
    EXPECT_EQ(recursions, 1002u);
}

TEST(CrashStack, AFullBufferEndsTheWalkWithoutOverrunning) {
    WalkResult result;
    // Far too small for 51 recursive frames. The text may use at most 299 bytes beside its
    // terminator, yet the first frame must still come through.
    CrashTestRecurse(50, &result, 300);
    EXPECT_LT(result.text.size(), 300u);
    EXPECT_GE(result.lines, 1u);
    // This checks only the very start of the text: a line does not open with the function's name.
    EXPECT_EQ(result.text.rfind("CrashTestWalkHere", 0), std::string::npos);
    EXPECT_NE(result.text.find("CrashTestWalkHere"), std::string::npos);
}

TEST(CrashStack, FrameLinesFallBackForUnknownNames) {
    // Only the address is filled in, so each of the three names must be replaced by its own
    // fallback text. The address is padded to 16 digits.
    StackFrame frame;
    frame.address = 0xabc;
    char storage[256];
    TextBuffer text(storage, sizeof storage);
    AppendFrameLine(text, frame);
    EXPECT_STREQ(storage, "0000000000000ABC ((module-name not available)): (filename not available): "
                          "(function-name not available)\r\n");

    // A very long name is cut at 1,024 characters and keeps its line ending.
    std::string longName(3000, 'x');
    // A temporary buffer writes straight into the frame's array and cuts the 3000 letters to the
    // array's size.
    TextBuffer(frame.function, sizeof frame.function).Append(longName.c_str());
    std::vector<char> big(4096);
    TextBuffer many(big.data(), big.size());
    AppendFrameLine(many, frame);
    // The second line shows that the first one kept its ending: without it the two would run
    // together and splitLines would not find two.
    AppendFrameLine(many, frame);
    std::string out = many.data();
    // Each line may take 1023 characters at most, line ending included, so the two stay within
    // 2046.
    EXPECT_LE(out.size(), 2 * 1023u);
    EXPECT_EQ(splitLines(out).size(), 2u);
    EXPECT_EQ(out.substr(out.size() - 2), "\r\n");
}

// ---- Dump folder and path -------------------------------------------------------------------

TEST(CrashDumpPath, FolderIsPreparedWithForwardSlashes) {
    mwk_test::TempDir dir;
    std::string windowsStyle = dir.str();
    for (char& c : windowsStyle) {
        if (c == '/') c = '\\';
    }
    ASSERT_TRUE(SetDumpFolder(windowsStyle + "\\"));
    EXPECT_EQ(DumpFolder(), dir.str());
    char path[4200];
    ASSERT_TRUE(FormatDumpPath(path, sizeof path));
    std::string p = path;
    // The local time, as "%i-%02i-%02i-%02i-%02i"; a minute may pass between the two readings.
    std::string expected[2];
    for (int i = 0; i < 2; ++i) {
        // The second round goes back one minute. If the path was made at 09:07:59 and this runs at
        // 09:08:00, it is expected[1] that matches.
        std::time_t t = std::time(nullptr) - 60 * i;
        std::tm local{};
        localtime_r(&t, &local);
        char name[64];
        std::snprintf(name, sizeof name, "/crashdump-%i-%02i-%02i-%02i-%02i.dmp", local.tm_year + 1900,
                      local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min);
        expected[i] = dir.str() + name;
    }
    EXPECT_TRUE(p == expected[0] || p == expected[1]) << p;

    // The file name alone is about twice this long. A path that does not fit must be refused and
    // left empty, as a cut one would name a different file.
    char tiny[16];
    EXPECT_FALSE(FormatDumpPath(tiny, sizeof tiny));
    EXPECT_STREQ(tiny, "");
}

TEST(CrashDumpPath, NoFolderMeansTheUsersTemporaryFolder) {
    mwk_test::TempDir dir;
    mwk_test::ScopedEnv temp("MWK_TEMP_DIR", (dir / "tmp").string());
    // A lone slash or backslash counts as no folder too, and must not send the dumps to the root
    // directory.
    for (const char* folder : {"", "/", "\\"}) {
        ASSERT_TRUE(SetDumpFolder(folder)) << folder;
        EXPECT_EQ(DumpFolder(), (dir / "tmp").string()) << folder;
    }
    char path[4200];
    ASSERT_TRUE(FormatDumpPath(path, sizeof path));
    // The whole prefix up to "crashdump-" is compared, leaving out the time, which the test cannot
    // know exactly.
    EXPECT_EQ(std::string(path).rfind((dir / "tmp" / "crashdump-").string(), 0), 0u) << path;
}

TEST(CrashDumpPath, DumpFileIsCreatedPrivatelyAndNeverThroughALink) {
    mwk_test::TempDir dir;
    std::string target = (dir / "elsewhere").string();
    std::string link = (dir / "crashdump-link.dmp").string();
    // The link points to a file that does not exist, so an open that followed it would create the
    // target. The check after the call catches that even if the result were -1.
    ASSERT_EQ(::symlink(target.c_str(), link.c_str()), 0);
    EXPECT_EQ(CreateDumpFile(link.c_str()), -1);
    EXPECT_FALSE(std::filesystem::exists(target));

    std::string fresh = (dir / "crashdump-fresh.dmp").string();
    int fd = CreateDumpFile(fresh.c_str());
    ASSERT_GE(fd, 0);
    ::close(fd);
    struct stat st {};
    ASSERT_EQ(::stat(fresh.c_str(), &st), 0);
    // Only the owner may read or write a dump, since it describes the memory and modules of a
    // process. The mask removes the file type bits from the mode.
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    // Two crashes in the same minute: the second dump replaces the first.
    std::string real = (dir / "crashdump-real.dmp").string();
    // The old text is longer than the new one on purpose: without truncation the file would read
    // "new contents that must go".
    dir.write("crashdump-real.dmp", "old contents that must go");
    fd = CreateDumpFile(real.c_str());
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::write(fd, "new", 3), 3);
    ::close(fd);
    EXPECT_EQ(dir.read("crashdump-real.dmp"), "new");
    // A missing parent folder is not created, and the failure is reported as -1 as for the link.
    EXPECT_EQ(CreateDumpFile((dir / "missing" / "x.dmp").string().c_str()), -1);
}
