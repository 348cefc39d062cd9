/*
 * Turns HLSL source text into a flat list of tokens in a single left-to-right pass, and formats
 * the messages that report bad input. The index and the line/column position move together through
 * one lambda, which also notes when a new line begins. Recoverable errors are recorded and
 * scanning goes on, so one run can report several; an unterminated comment ends it at once.
 * Otherwise the list is closed by an End token.
 */
#include "lexer.h"

#include <cctype>
#include <cstdlib>

namespace hlsl {

// The count rises even for dropped messages, so failed() stays true and only the first kMaxErrors
// texts are kept.
void Diagnostics::error(SourcePos at, const std::string& msg) {
    if (m_count++ >= kMaxErrors) return;
    m_text += '(';
    m_text += std::to_string(at.line);
    m_text += ',';
    m_text += std::to_string(at.col);
    m_text += "): error: ";
    m_text += msg;
    m_text += '\n';
}

namespace {

// The cast matters: isalpha and isalnum are undefined for negative values, which a plain char can
// hold for bytes above 127.
bool isIdentStart(char c) { return std::isalpha(static_cast<unsigned char>(c)) || c == '_'; }
bool isIdentChar(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; }
bool isDigit(char c) { return c >= '0' && c <= '9'; }

// Longer spellings must come before their own prefixes, because the scan takes the first match.
// With "<" ahead of "<<=", the text "a <<= 1" would split into "<", "<" and "=".
const char* const kPuncts[] = {"<<=", ">>=", "++", "--", "+=", "-=", "*=", "/=", "%=", "&=", "|=", "^=", "==", "!=", "<=",
                               ">=", "&&", "||", "<<", ">>", "::", "+", "-", "*", "/", "%", "<", ">", "=", "!", "~",
                               "&", "|", "^", "?", ":", ";", ",", ".", "(", ")", "[", "]", "{", "}"};

}  // namespace

bool tokenize(std::string_view src, std::vector<Token>& out, Diagnostics& diag) {
    std::size_t i = 0;
    SourcePos pos;
    bool lineStart = true;
    // Index and position must only move through here, or reported positions drift from the text.
    // Passing a newline sets lineStart again, even inside a block comment.
    auto advance = [&](std::size_t n) {
        for (std::size_t k = 0; k < n && i < src.size(); ++k, ++i) {
            if (src[i] == '\n') {
                ++pos.line;
                pos.col = 1;
                lineStart = true;
            } else {
                ++pos.col;
            }
        }
    };
    bool ok = true;
    while (i < src.size()) {
        char c = src[i];
        if (c == '\n') {
            advance(1);
            continue;
        }
        // Blanks leave lineStart alone, so an indented "#" still counts as the first thing on its
        // line.
        if (c == ' ' || c == '\t' || c == '\r' || c == '\f' || c == '\v') {
            advance(1);
            continue;
        }
        if (c == '/' && i + 1 < src.size() && src[i + 1] == '/') {
            while (i < src.size() && src[i] != '\n') advance(1);
            continue;
        }
        if (c == '/' && i + 1 < src.size() && src[i + 1] == '*') {
            SourcePos start = pos;
            advance(2);
            bool closed = false;
            while (i < src.size()) {
                if (src[i] == '*' && i + 1 < src.size() && src[i + 1] == '/') {
                    advance(2);
                    closed = true;
                    break;
                }
                advance(1);
            }
            if (!closed) {
                diag.error(start, "unterminated comment");
                return false;
            }
            continue;
        }
        // The rest of the line is dropped after the error, so a directive's contents add no
        // further messages. A "#" later in a line falls through to the unexpected-character case.
        if (c == '#' && lineStart) {
            diag.error(pos, "preprocessor directives are not supported");
            ok = false;
            while (i < src.size() && src[i] != '\n') advance(1);
            continue;
        }
        lineStart = false;
        Token t;
        t.pos = pos;
        if (isIdentStart(c)) {
            std::size_t j = i;
            while (j < src.size() && isIdentChar(src[j])) ++j;
            t.kind = Tok::Ident;
            t.text = std::string(src.substr(i, j - i));
            advance(j - i);
            out.push_back(std::move(t));
            continue;
        }
        // A dot begins a number only when a digit follows: ".5" is a float, while the dot in "v.x"
        // is a punctuator. A leading minus is a separate token.
        if (isDigit(c) || (c == '.' && i + 1 < src.size() && isDigit(src[i + 1]))) {
            std::size_t j = i;
            bool isFloat = false;
            if (c == '0' && j + 1 < src.size() && (src[j + 1] == 'x' || src[j + 1] == 'X')) {
                j += 2;
                std::size_t digits = j;
                while (j < src.size() && std::isxdigit(static_cast<unsigned char>(src[j]))) ++j;
                std::string text(src.substr(digits, j - digits));
                // Eight hex digits fill 32 bits, which a double holds exactly: 0xFFFFFFFF becomes
                // 4294967295. Longer or empty digit runs report an error and get the value 0.
                if (text.empty() || text.size() > 8) {
                    diag.error(pos, "bad hexadecimal literal");
                    ok = false;
                }
                t.value = text.empty() || text.size() > 8 ? 0 : static_cast<double>(std::strtoull(text.c_str(), nullptr, 16));
            } else {
                while (j < src.size() && isDigit(src[j])) ++j;
                if (j < src.size() && src[j] == '.') {
                    isFloat = true;
                    ++j;
                    while (j < src.size() && isDigit(src[j])) ++j;
                }
                if (j < src.size() && (src[j] == 'e' || src[j] == 'E')) {
                    // k looks ahead, and j follows only if a digit is found. "1e+3" gives 1000,
                    // but in "1e" the letter stays unread and is caught below as a bad literal.
                    std::size_t k = j + 1;
                    if (k < src.size() && (src[k] == '+' || src[k] == '-')) ++k;
                    if (k < src.size() && isDigit(src[k])) {
                        isFloat = true;
                        j = k;
                        while (j < src.size() && isDigit(src[j])) ++j;
                    }
                }
                std::string text(src.substr(i, j - i));
                t.value = std::strtod(text.c_str(), nullptr);
            }
            // Suffixes: f/F/h/H make a float, u/U/l/L keep an integer.
            if (j < src.size() && (src[j] == 'f' || src[j] == 'F' || src[j] == 'h' || src[j] == 'H')) {
                isFloat = true;
                ++j;
            } else {
                while (j < src.size() && (src[j] == 'u' || src[j] == 'U' || src[j] == 'l' || src[j] == 'L')) ++j;
            }
            // Taking the whole run gives "12abc" one error, not an error plus a stray identifier.
            if (j < src.size() && isIdentChar(src[j])) {
                diag.error(pos, "bad numeric literal");
                ok = false;
                while (j < src.size() && isIdentChar(src[j])) ++j;
            }
            t.kind = isFloat ? Tok::Float : Tok::Int;
            t.text = std::string(src.substr(i, j - i));
            advance(j - i);
            out.push_back(std::move(t));
            continue;
        }
        bool matched = false;
        for (const char* p : kPuncts) {
            std::string_view pv(p);
            // Near the end of the text substr returns a shorter view, which simply fails to match,
            // so no bounds check is needed.
            if (src.substr(i, pv.size()) == pv) {
                t.kind = Tok::Punct;
                t.text = std::string(pv);
                advance(pv.size());
                out.push_back(std::move(t));
                matched = true;
                break;
            }
        }
        if (!matched) {
            unsigned char uc = static_cast<unsigned char>(c);
            std::string shown = std::isprint(uc) ? std::string("'") + c + "'" : "code " + std::to_string(uc);
            diag.error(pos, "unexpected character " + shown);
            ok = false;
            advance(1);
        }
    }
    // The parser stops on this token and clamps its index to it, so it is added even after
    // recoverable errors.
    Token end;
    end.kind = Tok::End;
    end.pos = pos;
    out.push_back(end);
    return ok;
}

}  // namespace hlsl
