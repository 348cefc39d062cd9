// The platform library's path value: UTF-8 text with lazily converted ANSI and wide forms,
// normalised on every change (one separator kind, no doubled or trailing separators).
#pragma once

#include <list>
#include <string>

namespace kosu::filesystem {

class Path {
public:
    static constexpr char SymbSlash = '/';
    static constexpr char SymbBackSlash = '\\';

    Path() = default;
    Path(const std::string& text);
    Path(std::string&& text, bool normalize);
    Path(const char* text);
    Path(const wchar_t* text);
    Path(const Path& other);
    Path(Path&& other) noexcept;
    Path& operator=(const Path& other);
    Path& operator=(Path&& other) noexcept;
    Path& operator=(const wchar_t* text);
    ~Path() = default;

    bool IsEmpty() const { return _utf8Path.empty(); }
    char GetValidSlash() const { return _validSlash; }
    const std::string& GetUtf8() const { return _utf8Path; }
    const std::string& GetAnsi() const;
    const char* GetAnsiCStr() const { return GetAnsi().c_str(); }
    const std::wstring& GetWide() const;

    bool operator==(const Path& other) const;
    bool operator!=(const Path& other) const { return !(*this == other); }
    bool operator<(const Path& other) const { return _utf8Path < other._utf8Path; }
    bool StartsWith(const Path& other) const;

    Path GetParent() const;
    Path GetFileName() const;
    Path GetExtension() const;
    std::list<Path> Split(char separator) const;

    void SetValidSlash(char separator, bool normalize);
    void ConvertSlashes(char separator) { SetValidSlash(separator, true); }
    void Normalize(std::size_t offset);
    void Clear();

    Path& operator/=(const std::string& text);
    Path& operator/=(const char* text);
    Path& operator/=(const wchar_t* text);
    Path& operator/=(const Path& other) { return *this /= other._utf8Path; }
    Path Join(const std::string& text) const;
    Path Join(const char* text) const;
    Path Join(const wchar_t* text) const;
    Path Join(const Path& other) const { return Join(other._utf8Path); }

    Path& operator+=(const std::string& text);
    Path& operator+=(const char* text);
    Path Concat(const std::string& text) const;
    Path Concat(const char* text) const;

private:
    void ResetCaches();
    void JoinUtf8(const std::string& text);
    void ConcatUtf8(const std::string& text);

    std::string _utf8Path;
    mutable std::string _ansiPath;
    mutable std::wstring _widePath;
    char _validSlash = SymbBackSlash;
    char _alternateSlash = SymbSlash;
};

// True when a relative path built from outside text stays inside the folder it is joined
// to: not empty, no leading separator, no drive letter, no ".." piece.
bool IsConfinedRelativePath(const Path& path);

}  // namespace kosu::filesystem
