/*
 * Turns a format text and a list of typed arguments into text, through two separate parsers.
 * FormatV and FormatWV share the template formatPrintf, which grows a string and leaves digits to
 * snprintf. WideFormat is a state machine that renders numbers by hand into a caller's fixed
 * buffer through WideOut, and FormatStringWV wraps it to report a length. Both parsers take
 * arguments strictly left to right, a "*" width or precision before the value it applies to, and
 * read values through the FormatArg accessors at the top. The two differ in details such as null
 * texts, "%p", "%c" and rounding, so a change to one does not carry over to the other.
 */
#include "engine/core/format.h"

#include "win32/text.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <cwchar>

namespace mwk::core {

// ---------------------------------------------------------------------------------------
// FormatArg

std::uint64_t FormatArg::asUInt() const {
    // A signed argument of four bytes or less is cut to 32 bits, so int -1 gives 0xFFFFFFFF and
    // prints as ffffffff with "%x". Only an eight-byte signed argument keeps all 64 bits.
    if (m_kind == Kind::UInt) return m_u;
    if (m_size <= 4) return static_cast<std::uint32_t>(static_cast<std::int32_t>(m_i));
    return static_cast<std::uint64_t>(m_i);
}

// A string view or pointer whose data pointer is null counts as null here, while an empty text
// with a valid pointer does not. The string conversions test this first, because narrow() and
// wide() return an empty text for both.
bool FormatArg::isNullString() const {
    if (m_kind == Kind::Null) return true;
    if (m_kind == Kind::NarrowStr) return m_s.p == nullptr;
    if (m_kind == Kind::WideStr) return m_w.p == nullptr;
    return false;
}

// A length of npos marks a C string captured without measuring, which is read up to its terminator
// only now. Other texts carry their length and may hold embedded zeros. The argument only refers
// to the characters, so they must still be alive at this point.
std::string FormatArg::narrow() const {
    if (m_kind == Kind::NarrowStr && m_s.p) return m_s.n == npos ? std::string(m_s.p) : std::string(m_s.p, m_s.n);
    if (m_kind == Kind::WideStr && m_w.p)
        return compat::WideToUtf8(m_w.n == npos ? std::wstring_view(m_w.p) : std::wstring_view(m_w.p, m_w.n));
    return {};
}

std::wstring FormatArg::wide() const {
    if (m_kind == Kind::WideStr && m_w.p) return m_w.n == npos ? std::wstring(m_w.p) : std::wstring(m_w.p, m_w.n);
    if (m_kind == Kind::NarrowStr && m_s.p)
        return compat::Utf8ToWide(m_s.n == npos ? std::string_view(m_s.p) : std::string_view(m_s.p, m_s.n));
    return {};
}

namespace {

// Widths and precisions from formats are bounded so that a hostile format cannot ask
// for gigabytes of padding.
constexpr int kMaxField = 4096;

// Signed value of an integer argument, read as the original would read its slot.
std::int64_t signedValue(const FormatArg& a) {
    // An unsigned argument of up to four bytes is reinterpreted as a 32-bit signed value, so
    // 0xFFFFFFFFu gives -1 instead of 4294967295. Wider ones are reinterpreted as 64 bits.
    if (a.kind() == FormatArg::Kind::Int) return a.asInt();
    std::uint64_t u = a.asUInt();
    return a.size() <= 4 ? static_cast<std::int32_t>(static_cast<std::uint32_t>(u)) : static_cast<std::int64_t>(u);
}

template <class CharT>
void appendAscii(std::basic_string<CharT>& out, const char* s, std::size_t n) {
    // The step through unsigned char keeps a byte of 0x80 or more from being sign-extended when
    // CharT is wider than char.
    for (std::size_t i = 0; i < n; ++i) out.push_back(static_cast<CharT>(static_cast<unsigned char>(s[i])));
}

// Lets formatPrintf fetch a text in the form of its output without knowing which one it is. Only
// the char and wchar_t specializations exist, so another CharT needs its own here and in
// appendCodePoint.
template <class CharT>
std::basic_string<CharT> stringArg(const FormatArg& a);
template <>
std::string stringArg<char>(const FormatArg& a) {
    return a.narrow();
}
template <>
std::wstring stringArg<wchar_t>(const FormatArg& a) {
    return a.wide();
}

template <class CharT>
void appendCodePoint(std::basic_string<CharT>& out, char32_t cp);
template <>
void appendCodePoint<char>(std::string& out, char32_t cp) {
    // In narrow output one code point may become several bytes, so the body of a "%c" can be
    // longer than one element.
    if (cp < 0x80)
        out.push_back(static_cast<char>(cp));
    else
        compat::AppendUtf8(out, cp);
}
template <>
void appendCodePoint<wchar_t>(std::wstring& out, char32_t cp) {
    out.push_back(static_cast<wchar_t>(cp));
}

// One parsed conversion of formatPrintf. A precision of -1 means none was given, which differs
// from 0: "%.0f" drops the decimals, while "%f" gets the library default.
struct Spec {
    bool left = false, plus = false, space = false, alt = false, zero = false;
    int width = 0;
    int precision = -1;
    // Only -1 and -2 change the result, by cutting integers to 16 or 8 bits. The other values are
    // parsed so that the modifier is skipped, since the argument already knows its own size.
    int length = 0;  // -2 hh, -1 h, 0 none, 1 l, 2 ll/j/z/t/I64, 3 L
};

template <class CharT>
void pad(std::basic_string<CharT>& out, const std::basic_string<CharT>& body, const Spec& s) {
    // Width counts elements of the output type, so in narrow output a two-byte UTF-8 character
    // uses two columns. A body longer than the width is appended whole.
    std::size_t w = s.width > 0 ? static_cast<std::size_t>(s.width) : 0;
    std::size_t fill = w > body.size() ? w - body.size() : 0;
    if (!s.left) out.append(fill, static_cast<CharT>(' '));
    out += body;
    if (s.left) out.append(fill, static_cast<CharT>(' '));
}

// One number conversion through snprintf with a format that we built ourselves.
template <class CharT, class T>
void appendNumber(std::basic_string<CharT>& out, const Spec& s, const char* lengthAndConv, T value) {
    // The longest spec has '%', five flags, a four-digit width, a dot with a four-digit precision
    // and a short conversion, which fits in 64 bytes because both numbers are held to kMaxField.
    char spec[64];
    int n = 0;
    spec[n++] = '%';
    if (s.left) spec[n++] = '-';
    if (s.plus) spec[n++] = '+';
    if (s.space) spec[n++] = ' ';
    if (s.alt) spec[n++] = '#';
    if (s.zero) spec[n++] = '0';
    // The width is written even when it is 0. "%0lld" then reads as a zero flag without a width,
    // which changes nothing.
    n += std::snprintf(spec + n, sizeof(spec) - static_cast<std::size_t>(n), "%d", s.width);
    if (s.precision >= 0) n += std::snprintf(spec + n, sizeof(spec) - static_cast<std::size_t>(n), ".%d", s.precision);
    std::snprintf(spec + n, sizeof(spec) - static_cast<std::size_t>(n), "%s", lengthAndConv);
    char small[128];
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
    // lengthAndConv must match T exactly, because snprintf reads the value by what the spec says:
    // "lld" with long long, "llu" and its kin with unsigned long long, a bare letter with double.
    int len = std::snprintf(small, sizeof(small), spec, value);
    if (len < 0) return;
    if (static_cast<std::size_t>(len) < sizeof(small)) {
        appendAscii(out, small, static_cast<std::size_t>(len));
        return;
    }
    // Reached by a large width or precision, or by a value such as 1e300 with "%f". The first call
    // returned the full length, so the second gets that plus one for the terminator, which is not
    // appended.
    std::string big(static_cast<std::size_t>(len) + 1, '\0');
    std::snprintf(big.data(), big.size(), spec, value);
#pragma GCC diagnostic pop
    appendAscii(out, big.data(), static_cast<std::size_t>(len));
}

template <class CharT>
std::basic_string<CharT> formatPrintf(std::basic_string_view<CharT> f, FormatArgs args) {
    std::basic_string<CharT> out;
    out.reserve(f.size() + 16);
    std::size_t next = 0;  // next argument
    std::size_t i = 0;
    // Reads as zero past the end, which matches no flag, digit or modifier. The parsing loops
    // therefore stop at the end of the format without bounds checks of their own.
    auto peek = [&](std::size_t k) -> CharT { return i + k < f.size() ? f[i + k] : CharT(0); };
    while (i < f.size()) {
        CharT c = f[i++];
        if (c != CharT('%')) {
            out.push_back(c);
            continue;
        }
        Spec s;
        // Flags may come in any order and repeat. A leading '0' is taken here, so "%08d" gives
        // zero = true and width 8.
        for (;; ++i) {
            CharT fl = peek(0);
            if (fl == CharT('-')) s.left = true;
            else if (fl == CharT('+')) s.plus = true;
            else if (fl == CharT(' ')) s.space = true;
            else if (fl == CharT('#')) s.alt = true;
            else if (fl == CharT('0')) s.zero = true;
            else break;
        }
        // Reads digits or a "*" argument into target and leaves target alone when there is
        // neither, so the caller's default stands. A "*" uses up an argument even if it is missing
        // or not an integer, and then gives 0.
        auto readNumber = [&](int& target) {
            if (peek(0) == CharT('*')) {
                ++i;
                const FormatArg* a = args.at(next++);
                target = a && a->isInteger() ? static_cast<int>(std::max<std::int64_t>(
                                                   -kMaxField, std::min<std::int64_t>(kMaxField, signedValue(*a))))
                                             : 0;
                return true;
            }
            bool any = false;
            long v = 0;
            while (peek(0) >= CharT('0') && peek(0) <= CharT('9')) {
                // Clamping at each digit keeps v from overflowing however many digits follow:
                // "99999" goes 9, 99, 999, 4096, 4096.
                v = std::min<long>(v * 10 + (peek(0) - CharT('0')), kMaxField);
                ++i;
                any = true;
            }
            if (any) target = static_cast<int>(v);
            return any;
        };
        readNumber(s.width);
        // Only a "*" argument can be negative here, and it means left alignment: "%*d" with -6 and
        // 42 gives "42" and four blanks.
        if (s.width < 0) {
            s.left = true;
            s.width = -s.width;
        }
        if (peek(0) == CharT('.')) {
            ++i;
            // A dot without digits means precision 0, so this must be set before readNumber. A
            // negative "*" precision then counts as none.
            s.precision = 0;
            readNumber(s.precision);
            if (s.precision < 0) s.precision = -1;
        }
        for (bool more = true; more;) {
            CharT l = peek(0);
            if (l == CharT('h')) {
                // A second 'h' turns -1 into -2, so "%hhd" cuts to 8 bits: 200 prints as -56.
                s.length = s.length == -1 ? -2 : -1;
                ++i;
            } else if (l == CharT('l')) {
                s.length = s.length == 1 ? 2 : 1;
                ++i;
            } else if (l == CharT('q') || l == CharT('j') || l == CharT('z') || l == CharT('t')) {
                s.length = 2;
                ++i;
            } else if (l == CharT('L')) {
                s.length = 3;
                ++i;
            } else if (l == CharT('w')) {
                s.length = 1;
                ++i;
            } else if (l == CharT('I')) {
                ++i;
                if (peek(0) == CharT('6') && peek(1) == CharT('4')) {
                    i += 2;
                    s.length = 2;
                } else if (peek(0) == CharT('3') && peek(1) == CharT('2')) {
                    i += 2;
                }
            } else {
                more = false;
            }
        }
        // A format that ends inside a conversion writes nothing for it: "50%" gives "50".
        if (i >= f.size()) break;
        CharT conv = f[i++];
        if (conv == CharT('%')) {
            out.push_back(CharT('%'));
            continue;
        }
        char cv = conv < 0x80 ? static_cast<char>(conv) : '\0';
        // strchr also finds the terminating zero of its list, so a zero cv needs its own test.
        // Skipping here takes no value argument, though a "*" in the same conversion has already
        // taken one.
        if (!std::strchr("diuoxXcCsSpfFeEgGaAn", cv) || cv == '\0') continue;  // unknown: nothing, no argument
        // From here on the argument is used up even when its kind does not fit, which keeps later
        // conversions lined up with their arguments.
        const FormatArg* a = args.at(next++);
        if (!a || cv == 'n') continue;  // missing argument writes nothing; %n stores nothing
        switch (cv) {
        case 'd':
        case 'i': {
            if (!a->isInteger()) break;
            std::int64_t v = signedValue(*a);
            // The cut keeps the low bits: "%hd" with 70000 prints 70000 - 65536 = 4464.
            if (s.length == -1) v = static_cast<std::int16_t>(v);
            if (s.length == -2) v = static_cast<std::int8_t>(v);
            appendNumber(out, s, "lld", static_cast<long long>(v));
            break;
        }
        case 'u':
        case 'o':
        case 'x':
        case 'X': {
            if (!a->isInteger()) break;
            std::uint64_t v = a->asUInt();
            if (s.length == -1) v = static_cast<std::uint16_t>(v);
            if (s.length == -2) v = static_cast<std::uint8_t>(v);
            const char* lc = cv == 'u' ? "llu" : cv == 'o' ? "llo" : cv == 'x' ? "llx" : "llX";
            appendNumber(out, s, lc, static_cast<unsigned long long>(v));
            break;
        }
        case 'c':
        case 'C': {
            if (!a->isInteger()) break;
            std::basic_string<CharT> body;
            // Keeps 21 bits, enough for every Unicode code point. A zero character leaves the body
            // empty, so only the padding is written and no zero lands inside the text.
            auto cp = static_cast<char32_t>(a->asUInt() & 0x1FFFFF);
            if (cp != 0) appendCodePoint(body, cp);
            pad(out, body, s);
            break;
        }
        case 's':
        case 'S': {
            if (!a->isString()) break;
            std::basic_string<CharT> body;
            if (a->isNullString())
                appendAscii(body, "(null)", 6);
            else
                body = stringArg<CharT>(*a);
            // Precision cuts before padding and counts elements, which are bytes in narrow output.
            // It applies to the null text too: "%.3s" with a null pointer gives "(nu".
            if (s.precision >= 0 && body.size() > static_cast<std::size_t>(s.precision))
                body.resize(static_cast<std::size_t>(s.precision));
            pad(out, body, s);
            break;
        }
        case 'p': {
            if (a->kind() != FormatArg::Kind::Pointer && a->kind() != FormatArg::Kind::Null && !a->isInteger()) break;
            // Only width and alignment are carried over, so the other flags and the precision have
            // no effect on the fixed 16 uppercase hex digits. A char pointer is captured as a
            // string, not as a pointer, and writes nothing here.
            Spec ps;
            ps.width = s.width;
            ps.left = s.left;
            std::uint64_t v = a->kind() == FormatArg::Kind::Pointer ? a->asPointer()
                              : a->isInteger()                     ? a->asUInt()
                                                                   : 0;
            char buf[32];
            std::snprintf(buf, sizeof(buf), "%016llX", static_cast<unsigned long long>(v));
            std::basic_string<CharT> body;
            appendAscii(body, buf, std::strlen(buf));
            pad(out, body, ps);
            break;
        }
        default: {  // floating conversions
            if (a->kind() != FormatArg::Kind::Double) break;
            // No length modifier is added, even after 'L', because FormatArg stores every floating
            // value as a double.
            char lc[2] = {cv, 0};
            appendNumber(out, s, lc, a->asDouble());
            break;
        }
        }
    }
    return out;
}

// ---------------------------------------------------------------------------------------
// The engine's wide formatter.

struct WideOut {
    // A bounded writer over the caller's buffer. count never passes capacity and further
    // characters are dropped, so the rendering functions need no bounds checks. It may fill the
    // very last element; WideFormat makes room for the terminator afterwards.
    wchar_t* dst;
    std::uint32_t capacity;
    std::uint32_t count = 0;
    void put(wchar_t c) {
        if (count < capacity) dst[count] = c;
        if (count < capacity) ++count;
    }
    bool full() const { return count >= capacity; }
};

// Flags of the wide formatter. kNoSign does not come from the format: WideFormat adds it for
// unsigned and pointer conversions so that '+' and ' ' have no effect there.
enum WideFlags : unsigned { kSpace = 1, kPlus = 2, kLeft = 4, kZero = 8, kNoSign = 16 };

// Writes blanks, sign, zeros and digits in that order, with the blanks last under kLeft. For -42
// in width 5, rest is 5 - 2 - 1 = 2, giving two blanks and "-42"; with kZero the two become zeros
// after the sign, "-0042".
void wideInteger(WideOut& o, std::uint64_t magnitude, bool negative, unsigned base, bool upper, int width,
                 int precision, unsigned flags) {
    const char* digitsOf = upper ? "0123456789ABCDEF" : "0123456789abcdef";
    char digits[24];
    int nd = 0;
    // Digits come out lowest first and are written in reverse below. The loop runs at least once,
    // so zero yields "0".
    do {
        digits[nd++] = digitsOf[magnitude % base];
        magnitude /= base;
    } while (magnitude && nd < 20);
    wchar_t sign = 0;
    if (!(flags & kNoSign)) {
        if (negative) sign = L'-';
        else if (flags & kPlus) sign = L'+';
        else if (flags & kSpace) sign = L' ';
    }
    int prec = precision < 0 ? 0 : precision;
    int zeros = std::max(prec - nd, 0);
    int rest = std::max(width - std::max(prec, nd) - (sign ? 1 : 0), 0);
    int blanks = 0;
    if (flags & kZero) {
        if (rest > zeros) zeros = rest;
    } else {
        blanks = rest;
    }
    if (!(flags & kLeft))
        for (int k = 0; k < blanks; ++k) o.put(L' ');
    if (sign) o.put(sign);
    for (int k = 0; k < zeros; ++k) o.put(L'0');
    while (nd > 0) o.put(static_cast<wchar_t>(digits[--nd]));
    if (flags & kLeft)
        for (int k = 0; k < blanks; ++k) o.put(L' ');
}

void wideFloat(WideOut& o, double value, int width, int precision, unsigned flags) {
    // The bound keeps the later cast of mag to a 64-bit integer in range, as casting a larger
    // value or a NaN is undefined. Width and flags are not applied on this path.
    if (std::isnan(value) || std::isinf(value) || std::fabs(value) >= 9.2e18) {
        // Beyond what the integer part can hold: the C library's rendering.
        char buf[512];
        int prec = precision < 0 ? 6 : std::min(precision, 9);
        int n = std::snprintf(buf, sizeof(buf), "%.*f", prec, value);
        for (int k = 0; k < n && k < static_cast<int>(sizeof(buf)) - 1; ++k) o.put(static_cast<wchar_t>(buf[k]));
        return;
    }
    // Negative zero prints without a minus, but a small negative value keeps its own: -0.001 with
    // two decimals gives "-0.00".
    bool negative = std::signbit(value) && value != 0.0;
    double mag = std::fabs(value);
    // At most nine decimals, so scale stays within 1000000000 and the digits fit in fd.
    int prec = precision < 0 ? 6 : std::min(precision, 9);
    std::uint64_t scale = 1;
    for (int k = 0; k < prec; ++k) scale *= 10;
    auto ip = static_cast<std::uint64_t>(mag);
    double fracScaled = (mag - static_cast<double>(ip)) * static_cast<double>(scale);
    auto frac = static_cast<std::uint64_t>(fracScaled);
    // Halves round away from zero, so 2.5 with precision 0 gives 3, where the C library's usual
    // rounding to even gives 2.
    if (fracScaled - static_cast<double>(frac) >= 0.5) ++frac;
    // Rounding can carry into the integer part. For 2.996 with two decimals, frac goes from 99 to
    // 100, which equals scale, so ip becomes 3 and frac 0: "3.00". This must come before the
    // digits of ip are produced.
    if (frac >= scale) {
        ++ip;
        frac -= scale;
    }
    char idigits[24];
    int nd = 0;
    std::uint64_t t = ip;
    do {
        idigits[nd++] = static_cast<char>('0' + t % 10);
        t /= 10;
    } while (t);
    wchar_t sign = 0;
    if (negative) sign = L'-';
    else if (flags & kPlus) sign = L'+';
    else if (flags & kSpace) sign = L' ';
    // The last term counts the dot and, if present, the sign. For 3.14159 in width 8 with two
    // decimals this gives 8 - 1 - 2 - 1 = 4 blanks.
    int padding = std::max(width - nd - prec - (sign ? 2 : 1), 0);
    if (flags & kLeft) {
        if (sign) o.put(sign);
    } else if (flags & kZero) {
        if (sign) o.put(sign);
        for (int k = 0; k < padding; ++k) o.put(L'0');
    } else {
        for (int k = 0; k < padding; ++k) o.put(L' ');
        if (sign) o.put(sign);
    }
    while (nd > 0) o.put(static_cast<wchar_t>(idigits[--nd]));
    if (prec > 0) {
        o.put(L'.');
        char fd[12];
        // Filled from the back over exactly prec places, which keeps leading zeros: 1.05 with two
        // decimals has frac 5 and writes "05".
        for (int k = prec - 1; k >= 0; --k) {
            fd[k] = static_cast<char>('0' + frac % 10);
            frac /= 10;
        }
        for (int k = 0; k < prec; ++k) o.put(static_cast<wchar_t>(fd[k]));
    }
    if (flags & kLeft)
        for (int k = 0; k < padding; ++k) o.put(L' ');
}

void wideString(WideOut& o, const std::wstring& text, int width, int precision, unsigned flags) {
    // The limit covers padding as well as text, unlike in formatPrintf. "%5.3s" with "ab" has
    // three blanks of padding, which use up the limit before the text starts. Without a precision
    // the buffer size is the limit.
    std::uint64_t limit = precision < 0 ? o.capacity : static_cast<std::uint64_t>(precision);
    std::uint64_t used = 0;
    // The size is capped before the cast so that a huge text cannot turn into a negative int and
    // produce padding.
    int padding = std::max(width - static_cast<int>(std::min<std::size_t>(text.size(), 1u << 30)), 0);
    auto emit = [&](wchar_t c) {
        if (used >= limit) return false;
        o.put(c);
        ++used;
        return true;
    };
    if (!(flags & kLeft))
        for (int k = 0; k < padding; ++k)
            if (!emit(L' ')) return;
    for (wchar_t c : text)
        if (!emit(c)) return;
    if (flags & kLeft)
        for (int k = 0; k < padding; ++k)
            if (!emit(L' ')) return;
}

}  // namespace

std::string FormatV(std::string_view format, FormatArgs args) { return formatPrintf<char>(format, args); }

std::wstring FormatWV(std::wstring_view format, FormatArgs args) { return formatPrintf<wchar_t>(format, args); }

// Each pass looks at one character in the current state. A state that does not want the character
// moves on without advancing p, so the next state sees the same one; "%d" passes through every
// state up to Conversion on the 'd'. A null or zero-sized buffer is returned untouched, and a null
// format acts as an empty one.
wchar_t* WideFormat(wchar_t* dst, std::uint32_t capacity, const wchar_t* format, FormatArgs args) {
    if (!dst || capacity == 0) return dst;
    WideOut o{dst, capacity};
    std::size_t next = 0;
    enum State { Copy, Flags, Width, Dot, Precision, Length, Conversion };
    State state = Copy;
    unsigned flags = 0;
    int width = 0, precision = -1;
    bool half = false;
    // Runs after every conversion. Without it the width, precision or 'h' of one conversion would
    // leak into the next.
    auto reset = [&] {
        state = Copy;
        flags = 0;
        width = 0;
        precision = -1;
        half = false;
    };
    // A missing or non-integer argument gives 0 and is still counted. Negative results stay as
    // they are: a negative width means no padding here, not left alignment, and a negative
    // precision means none.
    auto intArg = [&](int& target) {
        const FormatArg* a = args.at(next++);
        target = a && a->isInteger()
                     ? static_cast<int>(std::max<std::int64_t>(-kMaxField, std::min<std::int64_t>(kMaxField, signedValue(*a))))
                     : 0;
    };
    const wchar_t* p = format ? format : L"";
    // Stops as soon as the buffer is full, so the rest of the format is not parsed. A format that
    // ends inside a conversion leaves the loop here and writes nothing for it.
    while (*p && !o.full()) {
        wchar_t c = *p;
        switch (state) {
        case Copy:
            if (c == L'%') state = Flags;
            else o.put(c);
            ++p;
            continue;
        case Flags:
            if (c == L' ') flags |= kSpace;
            else if (c == L'#') {
            } else if (c == L'+') flags |= kPlus;
            else if (c == L'-') flags |= kLeft;
            else if (c == L'0') flags |= kZero;
            else {
                state = Width;
                continue;
            }
            ++p;
            continue;
        case Width:
            if (c == L'*') {
                intArg(width);
                ++p;
            } else if (c >= L'0' && c <= L'9') {
                // Clamped at each digit, which keeps the product far from int overflow.
                width = std::min(width * 10 + (c - L'0'), kMaxField);
                ++p;
                continue;
            }
            state = Dot;
            continue;
        case Dot:
            if (c == L'.') {
                // Starts from 0 instead of -1 so that digits can accumulate and a bare dot means
                // precision 0.
                precision = 0;
                ++p;
                state = Precision;
            } else {
                state = Length;
            }
            continue;
        case Precision:
            if (c == L'*') {
                intArg(precision);
                ++p;
            } else if (c >= L'0' && c <= L'9') {
                precision = std::min(precision * 10 + (c - L'0'), kMaxField);
                ++p;
                continue;
            }
            state = Length;
            continue;
        case Length:
            if (c == L'h') {
                // A repeated 'h' changes nothing, so "%hhd" cuts to 16 bits here, not to 8.
                half = true;
                ++p;
                continue;
            }
            if (c == L'l' || c == L'L') {
                ++p;
                continue;
            }
            state = Conversion;
            continue;
        case Conversion: {
            ++p;
            const FormatArg* a = nullptr;
            // Fetches the next argument and returns null when there is none. As the first operand
            // of each "&&", it uses up the argument before its kind is checked, so a mismatch does
            // not shift the ones after it.
            auto take = [&] { return a = args.at(next++); };
            switch (c) {
            case L'%': o.put(L'%'); break;
            case L'c':
                // Writes one element from the low 16 bits and ignores width and flags. A zero
                // value is stored too and ends the text for whoever reads it as a C string.
                if (take() && a->isInteger()) o.put(static_cast<wchar_t>(a->asUInt() & 0xFFFF));
                break;
            case L'd':
            case L'i':
                if (take() && a->isInteger()) {
                    std::int64_t v = signedValue(*a);
                    if (half) v = static_cast<std::int16_t>(v);
                    // Negating as unsigned is defined for the smallest 64-bit value as well, where
                    // -v would overflow.
                    std::uint64_t mag = v < 0 ? 0 - static_cast<std::uint64_t>(v) : static_cast<std::uint64_t>(v);
                    wideInteger(o, mag, v < 0, 10, false, width, precision, flags);
                }
                break;
            case L'u':
            case L'o':
            case L'x':
            case L'X':
                if (take() && a->isInteger()) {
                    std::uint64_t v = a->asUInt();
                    if (half) v = static_cast<std::uint16_t>(v);
                    unsigned base = c == L'u' ? 10 : c == L'o' ? 8 : 16;
                    wideInteger(o, v, false, base, c == L'X', width, precision, flags | kNoSign);
                }
                break;
            case L'p':
                if (take() && (a->kind() == FormatArg::Kind::Pointer || a->isInteger() ||
                               a->kind() == FormatArg::Kind::Null)) {
                    std::uint64_t v = a->kind() == FormatArg::Kind::Pointer ? a->asPointer()
                                      : a->isInteger()                     ? a->asUInt()
                                                                           : 0;
                    // Lowercase and without fixed padding, so the address 0x1A2B gives "1a2b",
                    // while formatPrintf gives 16 uppercase digits.
                    wideInteger(o, v, false, 16, false, width, precision, flags | kNoSign);
                }
                break;
            case L'f':
                if (take() && a->kind() == FormatArg::Kind::Double)
                    wideFloat(o, a->asDouble(), width, precision, flags);
                break;
            case L'e':
            case L'E':
            case L'g':
            case L'G': take(); break;  // consumed, nothing written
            case L's':
            case L'S':
                if (take() && a->isString()) {
                    wideString(o, a->isNullString() ? std::wstring(L"<NULL>") : a->wide(), width, precision, flags);
                }
                break;
            case L'n': take(); break;  // never stores
            case L'w':
                // Skips the character after 'w', so "%ws" writes nothing and takes no argument.
                // The test keeps p from stepping past the terminator when the format ends here.
                if (*p) ++p;
                break;
            default: break;
            }
            reset();
            continue;
        }
        }
    }
    // A full buffer loses its last character to the terminator: with capacity 4, "abcdef" fills
    // four places, end is 3 and the result is "abc".
    std::uint32_t end = std::min(o.count, capacity - 1);
    dst[end] = 0;
    return dst;
}

std::uint32_t FormatStringWV(wchar_t* dst, std::uint32_t capacity, const wchar_t* format, FormatArgs args) {
    if (!dst || capacity == 0) return 0;
    dst[0] = 0;
    WideFormat(dst, capacity, format, args);
    // Measured up to the first zero, so a zero written by "%c" makes the result shorter than what
    // was stored. WideFormat always terminates a non-empty buffer, so the scan stays inside dst.
    return static_cast<std::uint32_t>(std::wcslen(dst));
}

}  // namespace mwk::core
