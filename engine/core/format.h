// Typed printf-style formatting.
//
// Formats may come from data (string tables, labels), so arguments are captured with
// their types instead of being read from a C variable argument list: a conversion whose
// argument is missing or of another kind writes nothing, "%n" stores nothing, and a
// string conversion takes narrow (UTF-8) and wide texts alike.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <type_traits>

namespace mwk::core {

class FormatArg {
public:
    enum class Kind : std::uint8_t { Int, UInt, Double, NarrowStr, WideStr, Pointer, Null };

    FormatArg(bool v) : m_kind(Kind::Int), m_size(4) { m_i = v ? 1 : 0; }
    FormatArg(char v) : m_kind(Kind::Int), m_size(1) { m_i = static_cast<unsigned char>(v); }
    FormatArg(wchar_t v) : m_kind(Kind::UInt), m_size(4) { m_u = static_cast<std::uint32_t>(v); }
    FormatArg(char16_t v) : m_kind(Kind::UInt), m_size(2) { m_u = v; }
    FormatArg(char32_t v) : m_kind(Kind::UInt), m_size(4) { m_u = v; }
    template <class T, std::enable_if_t<std::is_integral_v<T> && std::is_signed_v<T> && !std::is_same_v<T, char> &&
                                            !std::is_same_v<T, wchar_t>,
                                        int> = 0>
    FormatArg(T v) : m_kind(Kind::Int), m_size(sizeof(T)) {
        m_i = v;
    }
    template <class T, std::enable_if_t<std::is_integral_v<T> && std::is_unsigned_v<T> && !std::is_same_v<T, bool> &&
                                            !std::is_same_v<T, char16_t> && !std::is_same_v<T, char32_t>,
                                        int> = 0>
    FormatArg(T v) : m_kind(Kind::UInt), m_size(sizeof(T)) {
        m_u = v;
    }
    template <class T, std::enable_if_t<std::is_enum_v<T>, int> = 0>
    FormatArg(T v) : FormatArg(static_cast<std::underlying_type_t<T>>(v)) {}
    FormatArg(float v) : m_kind(Kind::Double), m_size(8) { m_d = v; }
    FormatArg(double v) : m_kind(Kind::Double), m_size(8) { m_d = v; }
    FormatArg(long double v) : m_kind(Kind::Double), m_size(8) { m_d = static_cast<double>(v); }
    FormatArg(const char* s) : m_kind(Kind::NarrowStr), m_size(8) { m_s = {s, s ? npos : 0}; }
    FormatArg(char* s) : FormatArg(static_cast<const char*>(s)) {}
    FormatArg(const wchar_t* s) : m_kind(Kind::WideStr), m_size(8) { m_w = {s, s ? npos : 0}; }
    FormatArg(wchar_t* s) : FormatArg(static_cast<const wchar_t*>(s)) {}
    FormatArg(const std::string& s) : m_kind(Kind::NarrowStr), m_size(8) { m_s = {s.data(), s.size()}; }
    FormatArg(std::string_view s) : m_kind(Kind::NarrowStr), m_size(8) { m_s = {s.data(), s.size()}; }
    FormatArg(const std::wstring& s) : m_kind(Kind::WideStr), m_size(8) { m_w = {s.data(), s.size()}; }
    FormatArg(std::wstring_view s) : m_kind(Kind::WideStr), m_size(8) { m_w = {s.data(), s.size()}; }
    FormatArg(std::nullptr_t) : m_kind(Kind::Null), m_size(8) { m_u = 0; }
    FormatArg(const void* p) : m_kind(Kind::Pointer), m_size(8) { m_u = reinterpret_cast<std::uintptr_t>(p); }
    // Anything with c_str() and Length() (fixed strings, names) formats as its text.
    template <class T, std::enable_if_t<std::is_class_v<T>, int> = 0,
              class = decltype(std::declval<const T&>().c_str()), class = decltype(std::declval<const T&>().Length())>
    FormatArg(const T& s) : FormatArg(stringOf(s.c_str(), s.Length())) {}

    Kind kind() const { return m_kind; }
    unsigned size() const { return m_size; }
    bool isInteger() const { return m_kind == Kind::Int || m_kind == Kind::UInt; }
    bool isString() const { return m_kind == Kind::NarrowStr || m_kind == Kind::WideStr || m_kind == Kind::Null; }
    std::int64_t asInt() const { return m_kind == Kind::Int ? m_i : static_cast<std::int64_t>(m_u); }
    std::uint64_t asUInt() const;  // as the original would read it: the argument's own width
    double asDouble() const { return m_d; }
    std::uint64_t asPointer() const { return m_u; }
    bool isNullString() const;
    // The string argument in either form (converted when needed).
    std::string narrow() const;
    std::wstring wide() const;

private:
    static constexpr std::size_t npos = static_cast<std::size_t>(-1);
    struct NarrowRef {
        const char* p;
        std::size_t n;
    };
    struct WideRef {
        const wchar_t* p;
        std::size_t n;
    };
    static std::string_view stringOf(const char* p, std::size_t n) { return {p, n}; }
    static std::wstring_view stringOf(const wchar_t* p, std::size_t n) { return {p, n}; }

    Kind m_kind;
    std::uint8_t m_size;
    union {
        std::int64_t m_i;
        std::uint64_t m_u;
        double m_d;
        NarrowRef m_s;
        WideRef m_w;
    };
};

// A view of the captured arguments.
struct FormatArgs {
    const FormatArg* args = nullptr;
    std::size_t count = 0;
    const FormatArg* at(std::size_t i) const { return i < count ? &args[i] : nullptr; }
};

template <class... A>
std::array<FormatArg, sizeof...(A)> CaptureArgs(const A&... a) {
    return {{FormatArg(a)...}};
}

template <std::size_t N>
FormatArgs ArgsOf(const std::array<FormatArg, N>& a) {
    return FormatArgs{a.data(), N};
}

// printf semantics (d i u o x X c s S p f F e E g G a A %, flags, width, precision,
// "*"), used by the log and wherever text is formatted; the output is UTF-8.
std::string FormatV(std::string_view format, FormatArgs args);
// The same with a wide format; the output is wide.
std::wstring FormatWV(std::wstring_view format, FormatArgs args);

template <class... A>
std::string Format(std::string_view format, const A&... a) {
    auto captured = CaptureArgs(a...);
    return FormatV(format, ArgsOf(captured));
}

template <class... A>
std::wstring FormatW(std::wstring_view format, const A&... a) {
    auto captured = CaptureArgs(a...);
    return FormatWV(format, ArgsOf(captured));
}

// The engine's own wide formatter for screen texts: writes at most `capacity` - 1
// characters and a terminator into `dst` and returns `dst`.
wchar_t* WideFormat(wchar_t* dst, std::uint32_t capacity, const wchar_t* format, FormatArgs args);
// Sets dst[0] to 0, formats with WideFormat and returns the length of the result.
std::uint32_t FormatStringWV(wchar_t* dst, std::uint32_t capacity, const wchar_t* format, FormatArgs args);

template <class... A>
std::uint32_t FormatStringW(wchar_t* dst, std::uint32_t capacity, const wchar_t* format, const A&... a) {
    auto captured = CaptureArgs(a...);
    return FormatStringWV(dst, capacity, format, ArgsOf(captured));
}

}  // namespace mwk::core
