/*
 * Reads the header and entry table of a pack and supplies the path rules that go with them.
 * ReadEntries relies on Compare to prove the table sorted, so both must keep the same order. Lower
 * and Match work on single paths and share no state with the readers.
 */
#include "engine/res/packformat.h"

#include <algorithm>

namespace mwk::res::pack {

Header ReadHeader(const bin::CReader& file) {
    Header h;
    file.U32(0, h.magic);
    file.U32(kOffCount, h.count);
    file.U32(kOffPackSize, h.packSize);
    file.U32(kOffCharSize, h.charSize);
    return h;
}

bool ReadEntries(const bin::CReader& file, std::uint32_t count, std::vector<Entry>& out, std::string& why) {
    out.clear();
    // Dividing the space left avoids a product that could overflow, and the min keeps a file
    // shorter than the header from wrapping. With 500 bytes, (500 - 16) / 240 allows 2 entries.
    if (count > (file.Size() - std::min(file.Size(), kHeaderSize)) / kEntryBytes) {
        why = "entry table outside the file";
        return false;
    }
    out.reserve(count);
    for (std::uint32_t i = 0; i < count; ++i) {
        std::size_t at = kHeaderSize + i * kEntryBytes;
        Entry e;
        if (!file.WideFixedString(at, kPathCapacity, e.path)) {
            why = "bad path in entry " + std::to_string(i);
            return false;
        }
        file.U32(at + kPathBytes, e.size);
        file.U32(at + kPathBytes + 4, e.offset);
        if (!file.Has(e.offset, e.size)) {
            why = "file of entry " + std::to_string(i) + " outside the pack";
            return false;
        }
        // Equal paths fail too, so a table that passes holds no duplicates. After a failure `out`
        // still holds the entries read before it.
        if (!out.empty() && Compare(out.back().path, e.path) >= 0) {
            why = "entries not sorted at entry " + std::to_string(i);
            return false;
        }
        out.push_back(std::move(e));
    }
    return true;
}

int Compare(std::u16string_view a, std::u16string_view b) {
    std::size_t n = std::min(a.size(), b.size());
    for (std::size_t i = 0; i < n; ++i) {
        if (a[i] != b[i]) return a[i] < b[i] ? -1 : 1;
    }
    if (a.size() == b.size()) return 0;
    return a.size() < b.size() ? -1 : 1;
}

std::u16string Lower(std::u16string_view path) {
    std::u16string out(path);
    for (char16_t& c : out) {
        if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c - u'A' + u'a');
    }
    return out;
}

bool Match(std::u16string_view pattern, std::u16string_view path) {
    auto slash = [](char16_t c) { return c == u'\\' ? u'/' : c; };
    auto at = [&](std::u16string_view s, std::size_t i) -> char16_t { return i < s.size() ? slash(s[i]) : u'\0'; };
    enum { Literal, One, Star } mode = Literal;
    bool ok = true;
    std::size_t p = 0, n = 0, star = 0;
    while (p < pattern.size()) {
        char16_t pc = at(pattern, p);
        if (pc == u'*') {
            mode = Star;
            star = p + 1;
        } else if (pc == u'?') {
            mode = One;
        } else {
            mode = Literal;
        }
        if (n >= path.size()) break;
        char16_t nc = at(path, n);
        if (mode == Literal) {
            ok = nc == pc;
            ++p;
            ++n;
            if (!ok) break;
        } else if (mode == One) {
            ++p;
            ++n;
            ok = true;
        } else {
            ++n;
            ok = true;
            // One character is taken before this test, so "*.txt" does not match ".txt". The first
            // hit is final: for "a.b.txt" the star stops at the first dot, then "b" fails against
            // "t". Past the end both sides read as 0, which lets a trailing star run to the end.
            if (at(path, n) == at(pattern, star)) p = star;
        }
    }
    char16_t cn = at(path, n), cp = at(pattern, p);
    if (mode == Star) return cn == at(pattern, star);
    if (mode == One) return cn == cp;
    // `ok` is needed because a mismatch on the last character still moves both positions to the
    // end: "a" against "b" would otherwise pass.
    return ok && cn == cp;
}

}  // namespace mwk::res::pack
