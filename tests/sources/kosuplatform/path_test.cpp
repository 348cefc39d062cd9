/*
 * Pins down the form in which Path stores its text and what joining, splitting, comparing and
 * changing the separator make of it. Most cases build a Path, apply one operation and compare the
 * UTF-8 result. The constructor normalises by default; passing false keeps the input as given,
 * which lets tests reach forms such as a trailing or doubled separator. Rejected separators are
 * observed through the log, and a last group checks which relative paths count as confined.
 */
#include <gtest/gtest.h>

#include "kosu/filesystem/path.h"
#include "log_capture.h"

using kosu::filesystem::Path;

namespace {
std::string text(const Path& p) { return p.GetUtf8(); }
}  // namespace

TEST(Path, NormalisationTable) {
    // Both kinds of slash become a backslash, runs shrink to one and a trailing one is dropped. A
    // double backslash survives only at the start and in front of a name, as in \\srv; a path made
    // of slashes alone becomes a single one.
    struct Case {
        const char* in;
        const char* out;
    } cases[] = {
        {"a/b", "a\\b"},
        {"a//b\\\\c/", "a\\b\\c"},
        {"/", "\\"},
        {"\\\\", "\\"},
        {"///", "\\"},
        {"\\\\srv\\x\\", "\\\\srv\\x"},
        {"\\\\server\\share\\", "\\\\server\\share"},
        {"\\\\\\x", "\\\\x"},
        {"x///", "x"},
        {"C:\\", "C:"},
        {"", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(text(Path(std::string(c.in))), c.out) << c.in;
}

TEST(Path, WideAndAnsiFormsAreCachedAndResetOnChange) {
    Path p(std::string("a/b"));
    const std::wstring& w1 = p.GetWide();
    EXPECT_EQ(w1, L"a\\b");
    // The same address on a second call shows that the converted string is kept and not built
    // again. The assignment and Clear below must discard it, or the old text would come back.
    EXPECT_EQ(&p.GetWide(), &w1);
    EXPECT_EQ(p.GetAnsi(), "a\\b");
    p = Path(std::string("other"));
    EXPECT_EQ(p.GetAnsi(), "other");
    EXPECT_EQ(p.GetWide(), L"other");
    p.Clear();
    EXPECT_EQ(p.GetAnsi(), "");
    EXPECT_TRUE(p.IsEmpty());
    Path fromWide(L"x/\u00FC");
    EXPECT_EQ(fromWide.GetUtf8(), "x\\\xC3\xBC");
    fromWide = L"y//z";
    EXPECT_EQ(fromWide.GetUtf8(), "y\\z");
}

TEST(Path, JoinAndConcat) {
    // The root already ends in a separator, so Join adds none. The next cases show that a leading
    // slash on the right isn't doubled and that an empty side adds nothing.
    EXPECT_EQ(text(Path(std::string("\\")).Join(std::string("a"))), "\\a");
    EXPECT_EQ(text(Path(std::string("a")).Join(std::string("/b"))), "a\\b");
    EXPECT_EQ(text(Path().Join(std::string("b"))), "b");
    EXPECT_EQ(text(Path(std::string("a")).Join(std::string(""))), "a");
    EXPECT_EQ(text(Path(std::string("a")).Join(std::string("b//c/"))), "a\\b\\c");
    // Unlike Join, Concat puts no separator between the parts.
    EXPECT_EQ(text(Path(std::string("C:\\tmp")).Concat(std::string("x"))), "C:\\tmpx");
    Path p(std::string("a"));
    p /= Path(std::string("b"));
    p /= "c";
    p /= L"d";
    EXPECT_EQ(text(p), "a\\b\\c\\d");
    // Only the part after the junction is normalised.
    Path left(std::string("x//y"), false);
    left /= std::string("z");
    EXPECT_EQ(text(left), "x//y\\z");
}

TEST(Path, ParentFileNameExtension) {
    EXPECT_TRUE(Path(std::string("a")).GetParent().IsEmpty());
    // The parent of a name directly under the root is the root itself, whereas a lone name has an
    // empty parent.
    EXPECT_EQ(text(Path(std::string("\\a")).GetParent()), "\\");
    EXPECT_EQ(text(Path(std::string("a\\b\\c")).GetParent()), "a\\b");
    EXPECT_EQ(text(Path(std::string("a\\b")).GetFileName()), "b");
    EXPECT_EQ(text(Path(std::string("b")).GetFileName()), "b");
    // Needs the unnormalised form: normalising would drop the trailing backslash and the file name
    // would be "a".
    EXPECT_EQ(text(Path(std::string("a\\"), false).GetFileName()), "");
    EXPECT_EQ(text(Path(std::string("archive.tar.gz")).GetExtension()), "gz");
    // A leading dot starts an extension here, unlike in std::filesystem, where .cfg has none.
    EXPECT_EQ(text(Path(std::string(".cfg")).GetExtension()), "cfg");
    EXPECT_EQ(text(Path(std::string("file.")).GetExtension()), "");
    // The dot belongs to a directory, so it must not be taken for the start of an extension.
    EXPECT_EQ(text(Path(std::string("dir.d\\name")).GetExtension()), "");
    // Names outside the ANSI range keep their characters in the UTF-8 results.
    Path u(std::string("d\xC3\xBC\\n\xC3\xA4me.\xC3\xB6"));
    EXPECT_EQ(text(u.GetFileName()), "n\xC3\xA4me.\xC3\xB6");
    EXPECT_EQ(text(u.GetExtension()), "\xC3\xB6");
    EXPECT_EQ(text(u.GetParent()), "d\xC3\xBC");
}

TEST(Path, Split) {
    auto pieces = [](const Path& p) {
        std::vector<std::string> out;
        for (const auto& piece : p.Split('\\')) out.push_back(piece.GetUtf8());
        return out;
    };
    EXPECT_EQ(pieces(Path(std::string("C:\\a\\b"))), (std::vector<std::string>{"C:", "a", "b"}));
    // A leading separator becomes a piece of its own, so a rooted path can be told from a relative
    // one.
    EXPECT_EQ(pieces(Path(std::string("\\a\\b"))), (std::vector<std::string>{"\\", "a", "b"}));
    EXPECT_TRUE(pieces(Path()).empty());
    // The empty piece between two separators is left out.
    EXPECT_EQ(pieces(Path(std::string("a\\\\b"), false)), (std::vector<std::string>{"a", "b"}));
}

TEST(Path, ComparisonAndStartsWith) {
    Path abc(std::string("abc"));
    EXPECT_TRUE(abc.StartsWith(Path(std::string("ab"))));
    EXPECT_TRUE(abc.StartsWith(Path()));
    // An empty prefix matches a path that has text, but an empty path starts with nothing, not
    // even another empty path.
    EXPECT_FALSE(Path().StartsWith(Path()));
    EXPECT_FALSE(Path(std::string("ab")).StartsWith(abc));
    Path back(std::string("x"));
    Path slash(std::string("x"));
    slash.SetValidSlash('/', true);
    // Equality takes the separator into account even though both texts are "x", but ordering
    // doesn't. A std::set or std::map ordered by < would therefore treat the two as one key.
    EXPECT_FALSE(back == slash);
    EXPECT_FALSE(back < slash);
    EXPECT_FALSE(slash < back);
    EXPECT_TRUE(Path(std::string("ab")) < abc);
    // Copies keep the separator of their source.
    Path copy(slash);
    EXPECT_EQ(copy.GetValidSlash(), '/');
    EXPECT_TRUE(copy == slash);
}

TEST(Path, ValidSlash) {
    kosu_test::LogCapture capture;
    Path p(std::string("a\\b"));
    // With true, separators already in the text are converted as well.
    p.SetValidSlash('/', true);
    EXPECT_EQ(text(p), "a/b");
    EXPECT_TRUE(capture.Records(64).empty());
    Path q(std::string("a\\b"));
    q.SetValidSlash('x', false);
    EXPECT_EQ(text(q), "a\\b");
    auto checks = capture.Records(64);
    // 'x' is neither slash, which leaves one failed check at level 64.
    ASSERT_EQ(checks.size(), 1u);
    EXPECT_EQ(checks[0].function, "kosu::filesystem::Path::SetValidSlash");
    EXPECT_EQ(checks[0].text,
              "Use only '\\' or '/' (Expected: _validSlash == SymbSlash || _validSlash == SymbBackSlash)");
}

TEST(Path, ConfinedRelativePaths) {
    using kosu::filesystem::IsConfinedRelativePath;
    EXPECT_TRUE(IsConfinedRelativePath(Path(std::string("a/b.pkg"))));
    // Two dots inside a name are not a parent step.
    EXPECT_TRUE(IsConfinedRelativePath(Path(std::string("a..b/c"))));
    EXPECT_FALSE(IsConfinedRelativePath(Path(std::string("../x"))));
    EXPECT_FALSE(IsConfinedRelativePath(Path(std::string("a/../../x"))));
    // Refused although it would only lead back to the starting directory: a ".." component is
    // enough.
    EXPECT_FALSE(IsConfinedRelativePath(Path(std::string("a/.."))));
    // A rooted path, a drive and an empty path are refused too, though none of them contains "..".
    EXPECT_FALSE(IsConfinedRelativePath(Path(std::string("/etc/passwd"))));
    EXPECT_FALSE(IsConfinedRelativePath(Path(std::string("C:\\x"))));
    EXPECT_FALSE(IsConfinedRelativePath(Path()));
}
