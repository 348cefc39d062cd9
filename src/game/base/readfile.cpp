/*
 * Reads small files whole into memory under a byte bound and hands XML ones to a settings tree.
 * The wide-path ReadSmallFile does the disk work in chunks, and the UTF-8 form and
 * LoadSmallXmlFile go through it. LoadSmallXmlGameFile lets the game file loader fetch the data
 * instead and checks the bound afterwards. A file over the bound is refused whole and logged, not
 * cut short.
 */
#include "src/game/base/readfile.h"

#include "engine/core/filemanager.h"
#include "engine/core/gamefiles.h"
#include "engine/core/log.h"
#include "engine/core/settings.h"
#include "engine/core/textconv.h"

#include <algorithm>
#include <limits>

namespace game {

bool ReadSmallFile(const std::wstring& path, std::size_t maxBytes, std::string& out) {
    out.clear();
    mwk::core::CFileManager* files = mwk::core::CFileManager::GetInstance();
    // A missing file is an answer of its own, not worth the file manager's log line.
    if (!files->Exists(path)) return false;
    mwk::core::FileDescription* file = files->Open(path, mwk::core::CFileManager::kRead);
    if (!file) return false;
    char buffer[16384];
    bool over = false;
    // With maxBytes 20000 the first pass asks for 16384 bytes and, once they have come, the second
    // for 3617. If those come too, `out` holds 20001 bytes and the file is refused.
    for (;;) {
        // One byte past the bound tells a file of exactly maxBytes from a longer one.
        const std::size_t want = std::min(sizeof buffer, maxBytes + 1 - out.size());
        const std::uint32_t got = files->Read(file, buffer, static_cast<std::uint32_t>(want));
        if (got == 0) break;
        out.append(buffer, got);
        if (out.size() > maxBytes) {
            over = true;
            break;
        }
    }
    files->Close(file);
    if (over) {
        mwk::core::CLog::Instance()->LogMessage("game", 3, "\"%S\" is larger than %u bytes: not read", path,
                                                static_cast<unsigned>(std::min<std::size_t>(
                                                    maxBytes, std::numeric_limits<unsigned>::max())));
        out.clear();
        return false;
    }
    return true;
}

bool ReadSmallFile(const std::string& utf8Path, std::size_t maxBytes, std::string& out) {
    return ReadSmallFile(mwk::core::Utf8ToWide(utf8Path), maxBytes, out);
}

bool LoadSmallXmlFile(mwk::core::CSettingsGroup& tree, const std::wstring& path, std::size_t maxBytes) {
    std::string text;
    // An empty file fails here, although ReadSmallFile itself reports success for one.
    if (!ReadSmallFile(path, maxBytes, text) || text.empty()) return false;
    return tree.LoadXmlFromMemory(text.data(), static_cast<std::uint32_t>(text.size()));
}

bool LoadSmallXmlGameFile(mwk::core::CSettingsGroup& tree, const std::wstring& path, std::size_t maxBytes) {
    mwk::core::IGameFileLoader* loader = mwk::core::GetGameFileLoader();
    std::wstring copy = path;
    mwk::core::CFileData data;
    if (!loader || !loader->LoadFile(copy, data)) return false;
    const bool fits = data.size <= maxBytes;
    // The parser reads the loader's buffer directly, so this has to run before FreeFile. An
    // oversized or empty file does not reach the parser.
    const bool ok = fits && data.size > 0 && tree.LoadXmlFromMemory(static_cast<const char*>(data.data), data.size);
    loader->FreeFile(data);
    if (!fits)
        mwk::core::CLog::Instance()->LogMessage("game", 3, "\"%S\" is larger than %u bytes: not read", path,
                                                static_cast<unsigned>(std::min<std::size_t>(
                                                    maxBytes, std::numeric_limits<unsigned>::max())));
    return ok;
}

}  // namespace game
