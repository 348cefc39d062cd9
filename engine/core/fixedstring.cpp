/*
 * Hashes text, cuts identifiers to the 88-character form and interns names. CName::Intern cuts and
 * copies the text, then InternText looks it up in a process-wide set and adds a record if there is
 * none. Names interned from equal text share one record, so CName can compare pointers instead of
 * characters. Records and their blocks are never freed, which keeps those pointers valid.
 */
#include "engine/core/fixedstring.h"

#include "engine/core/log.h"
#include "win32/text.h"

#include <mutex>
#include <set>
#include <vector>

namespace mwk::core {

std::uint16_t HashBytes(const unsigned char* bytes, std::size_t count) {
    std::uint32_t h = 0;
    for (std::size_t i = 0; i < count; i += 2) {
        // With an odd count the last byte is the low half of a word whose high half is 0.
        std::uint32_t w = bytes[i] | (i + 1 < count ? static_cast<std::uint32_t>(bytes[i + 1]) << 8 : 0u);
        // Rotates the 16-bit value right by one. For "abc" the first word gives 0x6261; that
        // rotates to 0xB130, and adding 0x0063 gives 0xB193.
        std::uint32_t ror = (h >> 1) | ((h & 1u) << 15);
        h = (w + ror) & 0xFFFFu;
    }
    // 0 in a hash field means "not computed yet", so a sum of 0 is stored as 1.
    return h == 0 ? 1 : static_cast<std::uint16_t>(h);
}

std::uint16_t HashText(const char* text, std::size_t length) {
    return HashBytes(reinterpret_cast<const unsigned char*>(text), length);
}

// The units are split into bytes low half first, so the hash does not depend on the size of
// wchar_t or on the machine's byte order.
std::uint16_t HashText(const wchar_t* text, std::size_t length) {
    std::u16string units = compat::ToUtf16(std::wstring_view(text, length));
    std::vector<unsigned char> bytes;
    bytes.reserve(units.size() * 2);
    for (char16_t u : units) {
        bytes.push_back(static_cast<unsigned char>(u & 0xFF));
        bytes.push_back(static_cast<unsigned char>(u >> 8));
    }
    return HashBytes(bytes.data(), bytes.size());
}

std::uint32_t StrLen(unsigned charSize, const void* text) {
    if (!text) return 0;
    std::uint32_t n = 0;
    switch (charSize) {
    case 1:
        while (static_cast<const std::uint8_t*>(text)[n]) ++n;
        return n;
    case 2:
        while (static_cast<const std::uint16_t*>(text)[n]) ++n;
        return n;
    case 4:
        while (static_cast<const std::uint32_t*>(text)[n]) ++n;
        return n;
    default: return 0;
    }
}

namespace detail {
std::u16string ToUtf16Units(const wchar_t* text, std::size_t length) {
    return compat::ToUtf16(std::wstring_view(text, length));
}
std::wstring FromUtf16Units(const std::u16string& units) { return compat::FromUtf16(units); }

void ReportFixedStringCut(unsigned capacity, std::size_t wanted) {
    CLog::Instance()->LogMessage("core", 3, "Fixed string of capacity %u cut: %u characters do not fit", capacity,
                                 static_cast<unsigned>(wanted));
}
}  // namespace detail

CFixedString<char, 88> ToFixedString(CStringRef text) {
    CFixedString<char, 88> out;
    std::size_t n = text.text ? text.length : 0;
    // 88 includes the terminator, leaving 87 characters. Cutting here also keeps AssignN from
    // logging a second cut.
    if (n >= 88) {
        CLog::Instance()->LogMessage("xml", 3, "String length '%s' is too long, must be %d chars", text.View(), 88);
        n = 87;
    }
    out.AssignN(text.text, n);
    return out;
}

// ---------------------------------------------------------------------------------------
// Name pool: an ordered set of pooled copies, allocated from 64 KB blocks never freed.

namespace {

struct PoolLess {
    using is_transparent = void;
    static std::string_view text(const CName::Record* r) { return {r->text(), r->length}; }
    static std::string_view text(std::string_view s) { return s; }
    template <class A, class B>
    bool operator()(const A& a, const B& b) const {
        return CName::CompareText(text(a), text(b)) < 0;
    }
};

struct NamePool {
    std::mutex mutex;
    std::set<const CName::Record*, PoolLess> names;
    std::vector<char*> blocks;
    std::size_t used = 0;  // bytes used in the last block
    static constexpr std::size_t kBlock = 64 * 1024;

    void* allocate(std::size_t bytes) {
        // Rounds up to an even size, so 13 becomes 14.
        bytes = (bytes + 1) & ~std::size_t(1);  // keep records 2-byte aligned
        if (bytes > kBlock) {
            // Put at the front because `used` describes the last block, which must stay the one
            // being filled.
            blocks.insert(blocks.begin(), new char[bytes]);  // a block of its own
            return blocks.front();
        }
        // The unused end of the old block is given up; a record is not split across blocks.
        if (blocks.empty() || used + bytes > kBlock) {
            blocks.push_back(new char[kBlock]);
            used = 0;
        }
        void* p = blocks.back() + used;
        used += bytes;
        return p;
    }
};

NamePool& pool() {
    static auto* p = new NamePool();  // never destroyed: names outlive everything
    return *p;
}

const CName::Record* emptyRecord() {
    struct {
        // Hash 1 is what HashBytes gives for no bytes. The characters must directly follow the
        // record, since text() reads from there.
        CName::Record r{0, 1, 1, 0};
        char text[2] = {0, 0};
    } static const e;
    return &e.r;
}

}  // namespace

CName::CName() : m_Record(emptyRecord()) {}

int CName::CompareText(std::string_view a, std::string_view b) {
    std::size_t n = std::min(a.size(), b.size());
    // An empty view may have a null pointer, so memcmp is skipped when there is nothing to
    // compare.
    int c = n ? std::memcmp(a.data(), b.data(), n) : 0;
    if (c != 0) return c < 0 ? -1 : 1;
    return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}

CName CName::Intern(std::string_view text) {
    CFixedString<char, 88> f;
    if (text.size() >= 88) {
        CLog::Instance()->LogMessage("core", 3, "Name '%s' is too long, must be %d chars", text, 88);
        text = text.substr(0, 87);
    }
    f.AssignN(text.data(), text.size());
    return Intern(f);
}

// The lock covers search and insertion together; otherwise two threads could each add a record for
// the same text and pointer equality would break.
CName CName::InternText(const char* text, std::size_t length) {
    NamePool& p = pool();
    std::lock_guard<std::mutex> lock(p.mutex);
    std::string_view t(text, length);
    auto it = p.names.find(t);
    if (it != p.names.end()) return CName(*it);
    // Room for the terminator: length 5 gives capacity 6, and 14 bytes with the 8-byte header.
    std::uint16_t capacity = static_cast<std::uint16_t>(length == 0 ? 2 : length + 1);
    auto* rec = static_cast<Record*>(p.allocate(sizeof(Record) + capacity));
    rec->length = static_cast<std::uint16_t>(length);
    rec->capacity = capacity;
    rec->hash = HashText(text, length);  // computed now, so pooled copies never change
    rec->reserved = 0;
    char* chars = reinterpret_cast<char*>(rec + 1);
    std::memcpy(chars, text, length);
    std::memset(chars + length, 0, capacity - length);
    // Inserted only once filled, because the set's ordering reads the record's length and
    // characters.
    p.names.insert(rec);
    return CName(rec);
}

}  // namespace mwk::core
