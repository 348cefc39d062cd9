// A demangler for the common shapes of mangled names that needs no heap, so that a crash
// handler can make its frames readable. It knows plain and nested names, std:: and the
// standard abbreviations, the anonymous namespace, constructors, destructors and the usual
// operators, template arguments made of types and integer literals, substitutions, and
// pointer, reference and cv-qualified types. Anything else (local names, lambdas, function
// and array types, template parameters, expressions) is refused, and the caller keeps the
// mangled name.
#include "crash/crash.h"

#include <cstring>

namespace compat::crash {

namespace {

// Parses by recursive descent: one cursor moves forward through the mangled text while each parser
// appends its readable form straight to the caller's TextBuffer. DemangleName and DemangleTypeName
// each run a fresh Demangler on the stack once. A false from a parser travels up to them, and they
// then empty the output, so no parser has to restore the cursor or the text. Substitutions are
// remembered as spans of the output, which is why text already written must not be changed during
// a parse.
constexpr int kMaxDepth = 48;
// Further entries are dropped once the table is full; a later reference to one of them fails the
// index check in substitution().
constexpr int kMaxSubstitutions = 128;

struct Builtin {
    char code;
    const char* name;
};

constexpr Builtin kBuiltins[] = {
    {'v', "void"},          {'w', "wchar_t"},       {'b', "bool"},
    {'c', "char"},          {'a', "signed char"},   {'h', "unsigned char"},
    {'s', "short"},         {'t', "unsigned short"}, {'i', "int"},
    {'j', "unsigned int"},  {'l', "long"},          {'m', "unsigned long"},
    {'x', "long long"},     {'y', "unsigned long long"}, {'n', "__int128"},
    {'o', "unsigned __int128"}, {'f', "float"},     {'d', "double"},
    {'e', "long double"},   {'g', "__float128"},    {'z', "..."},
};

struct Operator {
    const char* code;
    const char* name;
};

// Case matters: "pl" is operator+ and "pL" is operator+=. Codes that are not listed, such as "cv"
// for conversion operators, make the whole name fail.
constexpr Operator kOperators[] = {
    {"nw", "operator new"},  {"na", "operator new[]"}, {"dl", "operator delete"}, {"da", "operator delete[]"},
    {"ng", "operator-"},     {"ad", "operator&"},      {"de", "operator*"},       {"co", "operator~"},
    {"pl", "operator+"},     {"mi", "operator-"},      {"ml", "operator*"},       {"dv", "operator/"},
    {"rm", "operator%"},     {"an", "operator&"},      {"or", "operator|"},       {"eo", "operator^"},
    {"aS", "operator="},     {"pL", "operator+="},     {"mI", "operator-="},      {"mL", "operator*="},
    {"dV", "operator/="},    {"rM", "operator%="},     {"aN", "operator&="},      {"oR", "operator|="},
    {"eO", "operator^="},    {"ls", "operator<<"},     {"rs", "operator>>"},      {"lS", "operator<<="},
    {"rS", "operator>>="},   {"eq", "operator=="},     {"ne", "operator!="},      {"lt", "operator<"},
    {"gt", "operator>"},     {"le", "operator<="},     {"ge", "operator>="},      {"ss", "operator<=>"},
    {"nt", "operator!"},     {"aa", "operator&&"},     {"oo", "operator||"},      {"pp", "operator++"},
    {"mm", "operator--"},    {"cm", "operator,"},      {"pm", "operator->*"},     {"pt", "operator->"},
    {"cl", "operator()"},    {"ix", "operator[]"},
};

// A piece of the output, as an offset and a length into the text buffer.
struct Span {
    std::size_t start;
    std::size_t length;
};

class Demangler {
public:
    Demangler(const char* text, TextBuffer& out) : m_p(text), m_out(out) {}

    // "_Z" <encoding>: the function's name; what follows it (parameters, suffixes) is left.
    bool Symbol() {
        if (m_p[0] != '_' || m_p[1] != 'Z') return false;
        m_p += 2;
        if (*m_p == 'L') ++m_p;  // internal linkage
        // Truncation counts as failure, so a caller gets the whole name or none. For
        // "_ZN3mwk4core5Thing3RunEv" parsing stops after the E and the "v" is never looked at.
        return Name() && !m_out.truncated();
    }

    // The mangled form of a type, as a type_info names it: all of it must be understood.
    bool TypeName() { return Type(0) && *m_p == '\0' && !m_out.truncated(); }

private:
    const char* m_p;
    TextBuffer& m_out;
    Span m_subs[kMaxSubstitutions];
    int m_subCount = 0;
    // The last plain name, for constructors and destructors.
    const char* m_lastName = nullptr;
    // The name is a slice of the mangled input with no NUL at its end, so the length must go with
    // it.
    std::size_t m_lastLength = 0;

    // Records the output from `start` to its present end, so it must be called right after the
    // component is written. The order of calls gives the entries their numbers; a missing or
    // additional call would make later S references pick the wrong text.
    void addSubstitution(std::size_t start) {
        if (m_subCount < kMaxSubstitutions) m_subs[m_subCount++] = Span{start, m_out.size() - start};
    }

    bool number(std::size_t& value) {
        if (*m_p < '0' || *m_p > '9') return false;
        value = 0;
        while (*m_p >= '0' && *m_p <= '9') {
            value = value * 10 + static_cast<std::size_t>(*m_p - '0');
            // The limit keeps the multiplication from overflowing and bounds the scans that use
            // the result.
            if (value > 4096) return false;
            ++m_p;
        }
        return true;
    }

    bool sourceName() {
        std::size_t length;
        if (!number(length) || length == 0) return false;
        // The length comes from the input, so the text is checked for an early end before it is
        // copied: "9foo" fails at its fourth character.
        for (std::size_t i = 0; i < length; ++i) {
            if (m_p[i] == '\0') return false;
        }
        if (length == 12 && std::strncmp(m_p, "_GLOBAL__N_1", 12) == 0) {
            m_out.Append("(anonymous namespace)");
        } else {
            m_out.Append(m_p, length);
        }
        // This also happens for names inside template arguments, so nestedName saves and restores
        // the pair around them.
        m_lastName = m_p;
        m_lastLength = length;
        m_p += length;
        return true;
    }

    // B <source-name>: ABI tags, not part of the readable name.
    bool skipAbiTags() {
        while (*m_p == 'B') {
            ++m_p;
            std::size_t length;
            if (!number(length)) return false;
            for (std::size_t i = 0; i < length; ++i) {
                if (m_p[i] == '\0') return false;
            }
            m_p += length;
        }
        return true;
    }

    bool operatorName() {
        for (const Operator& op : kOperators) {
            // The second character is read only if the first matched, so the test does not run
            // past the terminating NUL.
            if (m_p[0] == op.code[0] && m_p[1] == op.code[1]) {
                m_out.Append(op.name);
                m_p += 2;
                return true;
            }
        }
        return false;
    }

    // The mangling holds no class name here, so it is repeated from the last plain name:
    // "_ZN3FooC1Ev" gives "Foo::Foo" and "_ZN3FooD1Ev" gives "Foo::~Foo". Fails when no plain name
    // came before, as after the abbreviation Ss.
    bool ctorDtor() {
        if (!m_lastName) return false;
        // The class is the component before, not a name inside its template arguments.
        char kind = m_p[0], n = m_p[1];
        if (kind == 'C' && n >= '1' && n <= '5') {
            m_p += 2;
            m_out.Append(m_lastName, m_lastLength);
            return true;
        }
        if (kind == 'D' && (n == '0' || n == '1' || n == '2' || n == '4' || n == '5')) {
            m_p += 2;
            m_out.Append('~').Append(m_lastName, m_lastLength);
            return true;
        }
        return false;
    }

    // S_, S<base-36>_ and the standard abbreviations (St is handled by the callers).
    bool substitution() {
        if (*m_p != 'S') return false;
        ++m_p;
        const char* abbreviation = nullptr;
        switch (*m_p) {
        case 'a': abbreviation = "std::allocator"; break;
        case 'b': abbreviation = "std::basic_string"; break;
        case 's': abbreviation = "std::string"; break;
        case 'i': abbreviation = "std::istream"; break;
        case 'o': abbreviation = "std::ostream"; break;
        case 'd': abbreviation = "std::iostream"; break;
        default: break;
        }
        // The abbreviations have no number of their own, so nothing is entered in the table.
        if (abbreviation) {
            ++m_p;
            m_out.Append(abbreviation);
            return true;
        }
        std::size_t index = 0;
        if (*m_p == '_') {
            ++m_p;
        } else {
            std::size_t seq = 0;
            while (*m_p != '_') {
                char c = *m_p;
                std::size_t d;
                if (c >= '0' && c <= '9') d = static_cast<std::size_t>(c - '0');
                else if (c >= 'A' && c <= 'Z') d = static_cast<std::size_t>(c - 'A' + 10);
                else return false;
                seq = seq * 36 + d;
                // Stops long sequences before seq can overflow. A missing "_" ends the loop too,
                // because the NUL is not a base-36 digit.
                if (seq > kMaxSubstitutions) return false;
                ++m_p;
            }
            ++m_p;
            // S_ is entry 0, so the numbered forms start at 1: S0_ is entry 1, SA_ is entry 11 and
            // S10_ is entry 37.
            index = seq + 1;
        }
        if (index >= static_cast<std::size_t>(m_subCount)) return false;
        Span s = m_subs[index];
        // The earlier text lies before the end of the buffer, so it never overlaps the copy.
        m_out.Append(m_out.data() + s.start, s.length);
        return true;
    }

    // L <builtin type> [n] <digits> E
    bool literal() {
        ++m_p;  // L
        char type = *m_p;
        // Refuses literals whose type is a nested name, a substitution or a plain name, such as
        // enumerators; the type is taken to be a single letter.
        if (type == '\0' || type == '_' || type == 'N' || type == 'S' || (type >= '0' && type <= '9')) return false;
        ++m_p;
        bool negative = false;
        if (*m_p == 'n') {
            negative = true;
            ++m_p;
        }
        const char* digits = m_p;
        while (*m_p >= '0' && *m_p <= '9') ++m_p;
        if (m_p == digits || *m_p != 'E') return false;
        std::size_t count = static_cast<std::size_t>(m_p - digits);
        ++m_p;
        if (type == 'b' && count == 1 && !negative) {
            m_out.Append(*digits == '0' ? "false" : "true");
            return true;
        }
        if (negative) m_out.Append('-');
        m_out.Append(digits, count);
        // Writing u before l makes an unsigned long end in "ul": "Lm16E" gives 16ul, "Lj8E" gives
        // 8u and "Lin1E" gives -1.
        if (type == 'j' || type == 'm' || type == 'y') m_out.Append('u');
        if (type == 'l' || type == 'm') m_out.Append('l');
        return true;
    }

    bool templateArgs(int depth) {
        if (depth > kMaxDepth) return false;
        ++m_p;  // I
        m_out.Append('<');
        bool first = true;
        while (*m_p != 'E') {
            if (*m_p == '\0') return false;
            if (!first) m_out.Append(", ");
            first = false;
            if (*m_p == 'L') {
                if (!literal()) return false;
            } else if (*m_p == 'J') {
                // A pack: its arguments in the same list.
                ++m_p;
                // The separator before the pack has already been written by the outer loop, so the
                // pack counts its own first argument: "IiJcdEE" gives "<int, char, double>".
                bool firstInPack = true;
                while (*m_p != 'E') {
                    if (*m_p == '\0') return false;
                    if (!firstInPack) m_out.Append(", ");
                    firstInPack = false;
                    if (*m_p == 'L' ? !literal() : !Type(depth + 1)) return false;
                }
                ++m_p;
            } else if (!Type(depth + 1)) {
                return false;
            }
        }
        ++m_p;
        m_out.Append('>');
        return true;
    }

    // N [qualifiers] components E
    bool nestedName(int depth) {
        ++m_p;  // N
        while (*m_p == 'r' || *m_p == 'V' || *m_p == 'K') ++m_p;
        // Qualifiers of a member function are passed over and do not reach the output:
        // "_ZNK3foo3barEv" gives "foo::bar".
        if (*m_p == 'R' || *m_p == 'O') ++m_p;
        std::size_t start = m_out.size();
        int components = 0;
        while (*m_p != 'E') {
            char c = *m_p;
            if (c == '\0') return false;
            if (c == 'S' && m_p[1] == 't') {
                // std can only come first. It gets no table entry, and the "::" after it is added
                // by the next component.
                if (components) return false;
                m_p += 2;
                m_out.Append("std");
                ++components;
                continue;
            }
            if (c == 'S') {
                // A substitution stands for a whole prefix, so it is accepted only at the start.
                // Its text is in the table already or is an abbreviation, so it is not entered
                // again.
                if (components || !substitution()) return false;
                ++components;
                continue;
            }
            if (c == 'I') {
                // Without this, the constructor in "_ZN3FooI3BarEC1Ev" would take the name Bar;
                // restored, the result is "Foo<Bar>::Foo".
                const char* className = m_lastName;
                std::size_t classLength = m_lastLength;
                if (!components || !templateArgs(depth + 1)) return false;
                m_lastName = className;
                m_lastLength = classLength;
                // The template with its arguments is an entry besides the bare template name. It
                // extends the last component, so the component count stays as it is.
                addSubstitution(start);
                continue;
            }
            if (c == 'B') {
                if (!skipAbiTags()) return false;
                continue;
            }
            if (components) m_out.Append("::");
            if (c >= '0' && c <= '9') {
                if (!sourceName()) return false;
            } else if (c == 'C' || c == 'D') {
                if (!ctorDtor()) return false;
            } else if (c >= 'a' && c <= 'z') {
                if (!operatorName()) return false;
            } else {
                return false;
            }
            ++components;
            // Each entry holds the whole prefix, not just the last part: "N3mwk4core5ThingE"
            // enters "mwk", "mwk::core" and "mwk::core::Thing".
            addSubstitution(start);
        }
        ++m_p;
        return components > 0;
    }

    // An unscoped name, maybe with template arguments: 3foo, St3foo, S_ I...E.
    bool unscopedName(int depth) {
        std::size_t start = m_out.size();
        if (m_p[0] == 'S' && m_p[1] == 't') {
            m_p += 2;
            // The colons are written here, unlike in nestedName, because exactly one name follows.
            m_out.Append("std::");
            if (*m_p >= '0' && *m_p <= '9' ? !sourceName() : !operatorName()) return false;
            if (!skipAbiTags()) return false;
            addSubstitution(start);
        } else if (*m_p == 'S') {
            if (!substitution()) return false;
            if (*m_p != 'I') return false;  // a substitution alone is not a name
        } else if (*m_p >= '0' && *m_p <= '9') {
            if (!sourceName() || !skipAbiTags()) return false;
            addSubstitution(start);
        } else if (*m_p >= 'a' && *m_p <= 'z') {
            if (!operatorName()) return false;
        } else {
            return false;
        }
        if (*m_p == 'I') {
            if (!templateArgs(depth + 1)) return false;
            // Types inside the arguments are numbered before the complete name.
            // "St6vectorIiSaIiEE" enters "std::vector", then "std::allocator<int>", then the whole
            // "std::vector<int, std::allocator<int>>".
            addSubstitution(start);
        }
        return true;
    }

    bool Name() { return *m_p == 'N' ? nestedName(0) : unscopedName(0); }

    bool Type(int depth) {
        // A run of prefixes such as "PPPP" recurses once per letter, so the limit bounds the stack
        // that a hostile or damaged name can use.
        if (depth > kMaxDepth) return false;
        std::size_t start = m_out.size();
        char c = *m_p;
        // Built-in types are not numbered by the mangling scheme, so they return without a table
        // entry. No code in the table may equal a letter handled by the switch below, which would
        // then never be reached.
        for (const Builtin& b : kBuiltins) {
            if (c == b.code) {
                ++m_p;
                m_out.Append(b.name);
                return true;
            }
        }
        switch (c) {
        case 'D': {
            const char* name = nullptr;
            switch (m_p[1]) {
            case 'n': name = "decltype(nullptr)"; break;
            case 's': name = "char16_t"; break;
            case 'i': name = "char32_t"; break;
            case 'u': name = "char8_t"; break;
            default: return false;
            }
            m_p += 2;
            m_out.Append(name);
            return true;
        }
        case 'r':
        case 'V':
        case 'K': {
            bool isRestrict = false, isVolatile = false, isConst = false;
            // A group of qualifiers forms one type and gets one entry, however many letters it
            // has.
            while (*m_p == 'r' || *m_p == 'V' || *m_p == 'K') {
                if (*m_p == 'r') isRestrict = true;
                if (*m_p == 'V') isVolatile = true;
                if (*m_p == 'K') isConst = true;
                ++m_p;
            }
            if (!Type(depth + 1)) return false;
            // Output is only ever appended, so qualifiers follow their type: "PKc" enters "char
            // const", then "char const*".
            if (isConst) m_out.Append(" const");
            if (isVolatile) m_out.Append(" volatile");
            if (isRestrict) m_out.Append(" restrict");
            addSubstitution(start);
            return true;
        }
        case 'P':
        case 'R':
        case 'O':
            ++m_p;
            // These types are written around the star, as in void (*)(int), which appending alone
            // cannot produce.
            if (*m_p == 'F' || *m_p == 'A' || *m_p == 'M') return false;
            if (!Type(depth + 1)) return false;
            m_out.Append(c == 'P' ? "*" : c == 'R' ? "&" : "&&");
            addSubstitution(start);
            return true;
        case 'N':
            return nestedName(depth + 1);
        case 'S':
            // The other substitutions are handled here and not in unscopedName, which demands
            // template arguments after them; as a type, a substitution may stand alone.
            if (m_p[1] == 't') return unscopedName(depth + 1);
            if (!substitution()) return false;
            if (*m_p == 'I') {
                if (!templateArgs(depth + 1)) return false;
                addSubstitution(start);
            }
            return true;
        default:
            if (c >= '0' && c <= '9') return unscopedName(depth + 1);
            return false;
        }
    }
};

}  // namespace

bool DemangleName(const char* mangled, char* out, std::size_t capacity) {
    if (!out || capacity == 0) return false;
    out[0] = '\0';
    if (!mangled) return false;
    TextBuffer text(out, capacity);
    Demangler d(mangled, text);
    if (d.Symbol()) return true;
    // The parser may have written part of a name before it failed; this removes it.
    out[0] = '\0';
    return false;
}

// Differs from DemangleName in that it expects no "_Z" and refuses leftover characters:
// "St13runtime_error" gives "std::runtime_error", while the same text with a further letter gives
// an empty result.
bool DemangleTypeName(const char* mangled, char* out, std::size_t capacity) {
    if (!out || capacity == 0) return false;
    out[0] = '\0';
    if (!mangled) return false;
    TextBuffer text(out, capacity);
    Demangler d(mangled, text);
    if (d.TypeName()) return true;
    out[0] = '\0';
    return false;
}

}  // namespace compat::crash
