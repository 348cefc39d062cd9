// Fixed-capacity strings, text slices and interned names.
//
// CFixedString keeps the storage image {u16 length, u16 capacity, u16 hash, u16 0,
// Capacity characters} that binary formats embed. Narrow strings hold bytes; wide ones
// hold wchar_t, and their hash is computed over the UTF-16 form of the text so that it
// matches hashes stored by other tools. Writers never overflow: a longer text is cut at
// capacity - 1 characters and the cut is logged.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <cwchar>
#include <string>
#include <string_view>
#include <type_traits>

namespace mwk::core {

// The 16-bit rotate-and-add hash over little-endian 16-bit words; never 0.
std::uint16_t HashBytes(const unsigned char* bytes, std::size_t count);
std::uint16_t HashText(const char* text, std::size_t length);
std::uint16_t HashText(const wchar_t* text, std::size_t length);  // over UTF-16 units

// Units before the first 0 unit, for 1-, 2- and 4-byte units; 0 for any other size.
std::uint32_t StrLen(unsigned charSize, const void* text);

namespace detail {
void ReportFixedStringCut(unsigned capacity, std::size_t wanted);
std::u16string ToUtf16Units(const wchar_t* text, std::size_t length);
std::wstring FromUtf16Units(const std::u16string& units);
template <class Char>
std::size_t Length(const Char* s) {
    std::size_t n = 0;
    while (s[n]) ++n;
    return n;
}
}  // namespace detail

template <class Char, std::uint16_t Capacity>
class CFixedString {
    static_assert(Capacity >= 1, "a fixed string holds at least its terminator");
    static_assert(sizeof(Char) == 1 || std::is_same_v<Char, wchar_t>, "narrow or wide characters");

public:
    using CharType = Char;
    static constexpr std::uint16_t kCapacity = Capacity;

    CFixedString() : m_Length(0), m_Capacity(Capacity), m_Hash(0), m_Reserved(0) { m_Text[0] = 0; }
    CFixedString(const Char* text) : CFixedString() { Assign(text); }
    CFixedString(std::basic_string_view<Char> text) : CFixedString() { AssignN(text.data(), text.size()); }

    // Computes, stores and returns the hash; clears the reserved field.
    std::uint16_t ComputeHash() const {
        m_Reserved = 0;
        m_Hash = HashText(m_Text, m_Length);
        return m_Hash;
    }

    int Assign(const Char* text) { return AssignN(text, text ? detail::Length(text) : 0); }

    int AssignN(const Char* buffer, std::size_t count) {
        count = fit(count, 0);
        if (count) std::memmove(m_Text, buffer, count * sizeof(Char));
        m_Text[count] = 0;
        m_Length = static_cast<std::uint16_t>(count);
        m_Hash = 0;
        return 0;
    }

    template <std::uint16_t Other>
    void Append(const CFixedString<Char, Other>& other) {
        AppendN(other.c_str(), other.Length());
    }

    void AppendCStr(const Char* text) {
        if (text) AppendN(text, detail::Length(text));
    }

    // Length, hash and reserved to 0; zero-fills `byteCount` bytes of the characters.
    void Clear(std::size_t byteCount = sizeof(Char)) {
        m_Length = 0;
        m_Hash = 0;
        m_Reserved = 0;
        std::memset(m_Text, 0, std::min(byteCount, sizeof(m_Text)));
    }

    template <std::uint16_t Other>
    int Compare(const CFixedString<Char, Other>& other) const {
        return CompareCStr(other.c_str());
    }

    // strcmp order over unsigned units.
    int CompareCStr(const Char* text) const {
        const Char* a = m_Text;
        const Char* b = text ? text : empty();
        for (;; ++a, ++b) {
            auto ua = unit(*a), ub = unit(*b);
            if (ua != ub) return ua < ub ? -1 : 1;
            if (ua == 0) return 0;
        }
    }

    template <std::uint16_t Other>
    bool Equals(const CFixedString<Char, Other>& other) const {
        return EqualsText(other.c_str(), other.Length(), other.HashRef());
    }

    // Equality against a text with a hash field (fills the field when it is 0).
    bool EqualsText(const Char* text, std::size_t length, std::uint16_t& hashField) const {
        if (length != m_Length) return false;
        if (m_Hash == 0) ComputeHash();
        if (hashField == 0) hashField = HashText(text, length);
        if (hashField != m_Hash) return false;
        return CompareCStr(text) == 0;
    }

    // Index of the first occurrence of `needle` at or after `start`, or -1.
    int Find(const Char* needle, int start = 0) const {
        if (!needle || start < 0 || start > m_Length) return -1;
        std::size_t n = detail::Length(needle);
        for (std::size_t i = static_cast<std::size_t>(start); i + n <= m_Length; ++i) {
            if (std::memcmp(m_Text + i, needle, n * sizeof(Char)) == 0) return static_cast<int>(i);
        }
        return -1;
    }

    // Zero-fills everything after the text, then hashes: the image becomes deterministic.
    std::uint16_t ClearTailAndHash() {
        for (std::size_t i = m_Length; i < Capacity; ++i) m_Text[i] = 0;
        return ComputeHash();
    }

    const Char* c_str() const { return m_Text; }
    std::uint16_t Length() const { return m_Length; }
    std::uint16_t GetCapacity() const { return m_Capacity; }
    std::uint16_t GetHash() const { return m_Hash; }  // the stored field, 0 when not computed
    bool IsEmpty() const { return m_Length == 0; }
    std::basic_string_view<Char> View() const { return {m_Text, m_Length}; }
    std::basic_string<Char> Str() const { return {m_Text, m_Length}; }

    template <std::uint16_t Other>
    bool operator==(const CFixedString<Char, Other>& other) const {
        return Equals(other);
    }

    std::uint16_t& HashRef() const { return m_Hash; }

    // The stored image as files and packages hold it: the 8 header bytes (little-endian),
    // then Capacity characters, wide ones as UTF-16LE units.
    static constexpr std::size_t kImageSize = 8 + Capacity * (sizeof(Char) == 1 ? 1 : 2);

    void WriteImage(unsigned char* out) const {
        std::memset(out, 0, kImageSize);
        std::size_t units = m_Length;
        if constexpr (sizeof(Char) == 1) {
            std::memcpy(out + 8, m_Text, m_Length);
        } else {
            std::u16string u = detail::ToUtf16Units(m_Text, m_Length);
            units = std::min<std::size_t>(u.size(), Capacity - 1);
            for (std::size_t i = 0; i < units; ++i) {
                out[8 + 2 * i] = static_cast<unsigned char>(u[i] & 0xFF);
                out[8 + 2 * i + 1] = static_cast<unsigned char>(u[i] >> 8);
            }
        }
        const std::uint16_t header[4] = {static_cast<std::uint16_t>(units), Capacity, m_Hash, 0};
        for (int i = 0; i < 4; ++i) {
            out[2 * i] = static_cast<unsigned char>(header[i] & 0xFF);
            out[2 * i + 1] = static_cast<unsigned char>(header[i] >> 8);
        }
    }

    // Reads an image; false (and this string left empty) when its capacity differs or its
    // length does not fit.
    bool ReadImage(const unsigned char* in, std::size_t size) {
        Clear();
        if (!in || size < kImageSize) return false;
        auto word = [&](int i) { return static_cast<std::uint16_t>(in[2 * i] | in[2 * i + 1] << 8); };
        std::uint16_t length = word(0);
        if (word(1) != Capacity || length >= Capacity) return false;
        if constexpr (sizeof(Char) == 1) {
            AssignN(reinterpret_cast<const Char*>(in + 8), length);
        } else {
            std::u16string u(length, u'\0');
            for (std::size_t i = 0; i < length; ++i)
                u[i] = static_cast<char16_t>(in[8 + 2 * i] | in[8 + 2 * i + 1] << 8);
            std::wstring w = detail::FromUtf16Units(u);
            AssignN(w.data(), w.size());
        }
        m_Hash = word(2);
        return true;
    }

private:
    static const Char* empty() {
        static const Char e[1] = {0};
        return e;
    }
    static std::uint32_t unit(Char c) {
        if constexpr (sizeof(Char) == 1) return static_cast<unsigned char>(c);
        else return static_cast<std::uint32_t>(c);
    }
    // How many of `count` more characters fit behind `used` ones; logs a cut.
    static std::size_t fit(std::size_t count, std::size_t used) {
        std::size_t room = Capacity - 1 - used;
        if (count > room) {
            detail::ReportFixedStringCut(Capacity, used + count);
            return room;
        }
        return count;
    }
    void AppendN(const Char* text, std::size_t count) {
        count = fit(count, m_Length);
        if (count) std::memmove(m_Text + m_Length, text, count * sizeof(Char));
        m_Length = static_cast<std::uint16_t>(m_Length + count);
        m_Text[m_Length] = 0;
        m_Hash = 0;
    }

    std::uint16_t m_Length;
    std::uint16_t m_Capacity;
    mutable std::uint16_t m_Hash;
    mutable std::uint16_t m_Reserved;
    Char m_Text[Capacity];
};

// The standard identifier string.
using CFixedString88 = CFixedString<char, 88>;

static_assert(sizeof(CFixedString<char, 88>) == 96, "8 header bytes and 88 characters");

// A text slice inside a larger buffer; not terminated, valid while the buffer lives.
struct CStringRef {
    const char* text = nullptr;
    std::uint32_t length = 0;

    CStringRef() = default;
    CStringRef(const char* t, std::uint32_t n) : text(t), length(n) {}
    std::string_view View() const { return {text ? text : "", length}; }
    std::string Str() const { return std::string(View()); }
    bool operator==(std::string_view s) const { return View() == s; }
};

// Converts an identifier from outside (XML): 88 or more characters are logged and cut.
CFixedString<char, 88> ToFixedString(CStringRef text);

// An interned name: the one pooled copy of a text. Pooled copies live for the whole run.
class CName {
public:
    struct Record {  // storage image of a pooled copy; the characters follow it
        std::uint16_t length;
        std::uint16_t capacity;
        std::uint16_t hash;
        std::uint16_t reserved;
        const char* text() const { return reinterpret_cast<const char*>(this + 1); }
    };

    CName();  // the empty name

    template <std::uint16_t Capacity>
    static CName Intern(const CFixedString<char, Capacity>& text) {
        return InternText(text.c_str(), text.Length());
    }
    static CName Intern(std::string_view text);  // cut at 87 characters like any identifier

    const char* c_str() const { return m_Record->text(); }
    std::uint16_t Length() const { return m_Record->length; }
    std::uint16_t GetCapacity() const { return m_Record->capacity; }
    std::uint16_t GetHash() const { return m_Record->hash; }
    bool IsEmpty() const { return m_Record->length == 0; }
    std::string_view View() const { return {c_str(), Length()}; }
    std::string Str() const { return std::string(View()); }
    const Record* GetRecord() const { return m_Record; }

    // Text equality with any narrow fixed string (which need not be interned).
    template <std::uint16_t Capacity>
    bool Equals(const CFixedString<char, Capacity>& q) const {
        if (q.Length() != Length()) return false;
        std::uint16_t& qh = q.HashRef();
        if (qh == 0) q.ComputeHash();
        return qh == GetHash() && std::memcmp(q.c_str(), c_str(), Length()) == 0;
    }
    bool EqualsText(std::string_view text) const { return View() == text; }

    bool operator==(const CName& o) const { return m_Record == o.m_Record; }
    bool operator!=(const CName& o) const { return m_Record != o.m_Record; }
    // Ordering of the pool: unsigned bytes, like strcmp.
    static int CompareText(std::string_view a, std::string_view b);

private:
    explicit CName(const Record* r) : m_Record(r) {}
    static CName InternText(const char* text, std::size_t length);
    const Record* m_Record;
};

}  // namespace mwk::core
