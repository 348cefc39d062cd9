/*
 * Keeps a path as UTF-8 text in one normal form and derives the ANSI and wide forms when they are
 * asked for. Constructors and the joining operators bring text in, Normalize tidies the part that
 * changed, and ResetCaches then drops the derived forms so that they cannot outlive the text they
 * came from. In the overloads a std::string is taken as UTF-8 and a const char* as ANSI.
 */
#include "kosu/filesystem/path.h"

#include "kosu/diag/logger.h"
#include "kosu/unicode.h"

namespace kosu::filesystem {

Path::Path(const std::string& text) : _utf8Path(text) { Normalize(0); }

// With normalize false the caller vouches that the text is already in normal form, as a piece cut
// from another path is.
Path::Path(std::string&& text, bool normalize) : _utf8Path(std::move(text)) {
    if (normalize) Normalize(0);
}

Path::Path(const char* text) : _utf8Path(unicode::AnsiToUtf8String(text ? text : "")) { Normalize(0); }

Path::Path(const wchar_t* text) {
    unicode::AssignUtf8FromWide(text ? text : L"", _utf8Path);
    Normalize(0);
}

// The text is already normal for the other path's separator, so only the separator kind is taken
// over. The caches start empty and are refilled on demand.
Path::Path(const Path& other) : _utf8Path(other._utf8Path) { SetValidSlash(other._validSlash, false); }

Path::Path(Path&& other) noexcept : _utf8Path(std::move(other._utf8Path)) {
    // A moved-from string has unspecified content, so it is emptied by hand. Its caches must go
    // too, or GetAnsi would still return the old text for an empty path.
    other._utf8Path.clear();
    other.ResetCaches();
    SetValidSlash(other._validSlash, false);
}

Path& Path::operator=(const Path& other) {
    if (this != &other) {
        _utf8Path = other._utf8Path;
        ResetCaches();
        SetValidSlash(other._validSlash, false);
    }
    return *this;
}

Path& Path::operator=(Path&& other) noexcept {
    if (this != &other) {
        _utf8Path = std::move(other._utf8Path);
        other._utf8Path.clear();
        other.ResetCaches();
        ResetCaches();
        SetValidSlash(other._validSlash, false);
    }
    return *this;
}

Path& Path::operator=(const wchar_t* text) {
    unicode::AssignUtf8FromWide(text ? text : L"", _utf8Path);
    // The separator kind chosen earlier stays in force and is applied to the new text.
    Normalize(0);
    return *this;
}

const std::string& Path::GetAnsi() const {
    // An empty cache means "not converted yet", so a failed conversion is tried again on the next
    // call. The returned reference shows the current text only until the path next changes.
    if (_ansiPath.empty() && !_utf8Path.empty()) unicode::Utf8ToAnsi(_utf8Path.c_str(), _ansiPath);
    return _ansiPath;
}

const std::wstring& Path::GetWide() const {
    if (_widePath.empty() && !_utf8Path.empty()) unicode::Utf8ToWString(_utf8Path.c_str(), _widePath);
    return _widePath;
}

bool Path::operator==(const Path& other) const {
    // The separator kind counts too: two paths reading "a" differ if one uses '/' and the other
    // '\'.
    return _validSlash == other._validSlash && _utf8Path == other._utf8Path;
}

bool Path::StartsWith(const Path& other) const {
    // This compares characters, not whole pieces: "ab\c" starts with "a". An empty prefix matches
    // each non-empty path.
    return !_utf8Path.empty() && _utf8Path.compare(0, other._utf8Path.size(), other._utf8Path) == 0 &&
           _utf8Path.size() >= other._utf8Path.size();
}

Path Path::GetParent() const {
    auto p = _utf8Path.rfind(_validSlash);
    if (p == std::string::npos) return Path();
    // The root keeps its separator: "\a" gives "\", while "a\b\c" gives "a\b".
    return Path(_utf8Path.substr(0, p == 0 ? 1 : p), false);
}

Path Path::GetFileName() const {
    auto p = _utf8Path.rfind(_validSlash);
    if (p == std::string::npos) return *this;
    return Path(_utf8Path.substr(p + 1), false);
}

Path Path::GetExtension() const {
    auto slash = _utf8Path.rfind(_validSlash);
    auto dot = _utf8Path.rfind('.');
    // A dot before the last separator belongs to a folder: "a.b\c" has no extension, while
    // "a.tar.gz" gives "gz".
    if (dot == std::string::npos || (slash != std::string::npos && slash >= dot)) return Path();
    return Path(_utf8Path.substr(dot + 1), false);
}

std::list<Path> Path::Split(char separator) const {
    std::list<Path> pieces;
    std::size_t c = 0;
    std::size_t b = _utf8Path.find(separator);
    while (b != std::string::npos) {
        // A separator at the very start becomes a piece of its own: "\a\b" split at '\' gives "\",
        // "a" and "b". Other empty pieces are left out.
        std::string piece = b == 0 ? std::string(1, separator) : _utf8Path.substr(c, b - c);
        if (!piece.empty()) pieces.emplace_back(piece);
        c = b + 1;
        b = _utf8Path.find(separator, c);
    }
    if (c < _utf8Path.size()) pieces.emplace_back(_utf8Path.substr(c));
    return pieces;
}

void Path::SetValidSlash(char separator, bool normalize) {
    _validSlash = separator;
    _alternateSlash = separator == SymbSlash ? SymbBackSlash : SymbSlash;
    KOSU_CHECK(_validSlash == SymbSlash || _validSlash == SymbBackSlash, "kosu::filesystem::Path::SetValidSlash",
               "Use only '\\' or '/'");
    if (normalize) Normalize(0);
}

void Path::Normalize(std::size_t offset) {
    std::string& t = _utf8Path;
    std::size_t i = offset > t.size() ? t.size() : offset;
    while (i < t.size()) {
        if (t[i] == _alternateSlash) t[i] = _validSlash;
        if (t[i] != _validSlash) {
            ++i;
            continue;
        }
        // A separator at index 0 is stepped over without looking at the next one, so a leading
        // pair survives: "\\server\share" stays as it is, and a lone root is kept.
        if (i == 0) {
            ++i;
            continue;
        }
        // The run may mix both kinds, as the rest is not converted yet: with '\' valid, "a\/b"
        // becomes "a\b". A run that reaches the end is removed whole.
        std::size_t j = i + 1;
        while (j < t.size() && (t[j] == _validSlash || t[j] == _alternateSlash)) ++j;
        if (j == t.size()) {
            t.erase(i);
            break;
        }
        t.erase(i + 1, j - i - 1);
        ++i;
    }
    ResetCaches();
}

void Path::Clear() {
    _utf8Path.clear();
    ResetCaches();
}

void Path::ResetCaches() {
    _ansiPath.clear();
    _widePath.clear();
}

void Path::JoinUtf8(const std::string& text) {
    std::size_t n = _utf8Path.size();
    // No separator is added to an empty path, before empty text or after a lone root. Normalising
    // from the old end is enough, as the text before it is already normal: "a" joined with "/b"
    // first reads "a\/b", then "a\b".
    if (!_utf8Path.empty() && !text.empty() && !(_utf8Path.size() == 1 && _utf8Path[0] == _validSlash))
        _utf8Path.push_back(_validSlash);
    _utf8Path += text;
    Normalize(n);
}

void Path::ConcatUtf8(const std::string& text) {
    std::size_t n = _utf8Path.size();
    // No separator is put between the two: "save" and ".dat" give "save.dat".
    _utf8Path += text;
    Normalize(n);
}

Path& Path::operator/=(const std::string& text) {
    JoinUtf8(text);
    return *this;
}
Path& Path::operator/=(const char* text) {
    JoinUtf8(unicode::AnsiToUtf8String(text ? text : ""));
    return *this;
}
Path& Path::operator/=(const wchar_t* text) {
    std::string utf8;
    unicode::AssignUtf8FromWide(text ? text : L"", utf8);
    JoinUtf8(utf8);
    return *this;
}

Path Path::Join(const std::string& text) const {
    Path p(*this);
    p /= text;
    return p;
}
Path Path::Join(const char* text) const {
    Path p(*this);
    p /= text;
    return p;
}
Path Path::Join(const wchar_t* text) const {
    Path p(*this);
    p /= text;
    return p;
}

Path& Path::operator+=(const std::string& text) {
    ConcatUtf8(text);
    return *this;
}
Path& Path::operator+=(const char* text) {
    ConcatUtf8(unicode::AnsiToUtf8String(text ? text : ""));
    return *this;
}
Path Path::Concat(const std::string& text) const {
    Path p(*this);
    p += text;
    return p;
}
Path Path::Concat(const char* text) const {
    Path p(*this);
    p += text;
    return p;
}

bool IsConfinedRelativePath(const Path& path) {
    const std::string& t = path.GetUtf8();
    if (t.empty() || t[0] == '/' || t[0] == '\\') return false;
    if (t.size() >= 2 && t[1] == ':') return false;
    std::size_t start = 0;
    // Both separator kinds end a piece, whatever kind the path uses. In "a/../b" the pieces "a"
    // and ".." are cut at 0 to 1 and 2 to 4, and the second ends the test, even though the path as
    // a whole would lead back inside. A name such as "..a" passes.
    while (start <= t.size()) {
        std::size_t end = t.find_first_of("/\\", start);
        if (end == std::string::npos) end = t.size();
        if (t.compare(start, end - start, "..") == 0 && end - start == 2) return false;
        start = end + 1;
    }
    return true;
}

}  // namespace kosu::filesystem
