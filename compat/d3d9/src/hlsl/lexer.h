#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace hlsl {

struct SourcePos {
    int line = 1;
    int col = 1;
};

// Collects messages as "(line,col): error: text".
class Diagnostics {
public:
    void error(SourcePos at, const std::string& msg);
    bool failed() const { return m_count > 0; }
    const std::string& text() const { return m_text; }
    // Further errors after this many are dropped: one fault tends to cascade.
    static constexpr int kMaxErrors = 20;

private:
    std::string m_text;
    int m_count = 0;
};

enum class Tok { Ident, Int, Float, Punct, End };

struct Token {
    Tok kind = Tok::End;
    std::string text;  // identifier or punctuator as written
    double value = 0;  // numeric literals
    SourcePos pos;
};

// Splits the text into tokens; comments are skipped. Returns false (with messages)
// on characters that start no token, unterminated comments and preprocessor lines.
bool tokenize(std::string_view src, std::vector<Token>& out, Diagnostics& diag);

}  // namespace hlsl
