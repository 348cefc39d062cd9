/*
 * Turns a level path into two checked binary images, one for the level and one for its scripts,
 * and builds runtime objects straight from them. Load takes one of two routes, a prebuilt file
 * held in m_File or images compiled into the two vectors, and both end by setting m_Level and
 * m_Script. These are set only after the checks pass, so the readers need just a null test. New
 * levels and scripts receive raw pointers into the images, so neither Load nor Release may run
 * while such objects are in use.
 */
#include "qe/compiledlevel.h"

#include "engine/core/log.h"
#include "engine/core/shellservices.h"
#include "engine/core/textconv.h"
#include "engine/core/timesystem.h"
#include "engine/res/assetdesc.h"
#include "engine/res/gamepack.h"
#include "qe/imagecheck.h"
#include "qe/level.h"
#include "qe/maskobjects.h"
#include "qe/levelcompiler.h"
#include "qe/levelscript.h"
#include "qe/levelxml.h"
#include "qe/scripts/scriptrecords.h"

namespace qe {

namespace {

// Little-endian and byte by byte, so p needs no alignment: 01 02 00 00 gives 0x0201, or 513.
std::uint32_t ReadU32(const unsigned char* p) {
    return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
           static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

// The script image's magic and version; shows the version box when they are wrong.
bool AcceptScriptImage(const unsigned char* data, std::size_t size) {
    // All four bytes are compared, and the fourth is what the box shows as the version, so a
    // different version alone is refused.
    if (size >= 4 && ReadU32(data) == kScriptImageMagic) return true;
    mwk::core::ShowMessageBoxF(
        "Error",
        "quest level script bindump is corrupted or has incompatible version. Supported version %i, version in bindump %i.\n",
        static_cast<int>(kImageVersion), size >= 4 ? static_cast<int>(data[3]) : 0);
    return false;
}

}  // namespace

CCompiledLevel::CCompiledLevel() {
    mwk::core::CTimeSystem* time = mwk::core::CTimeSystem::Instance();
    if (!time->FindGroup("qe_actions")) time->CreateGroup("qe_actions");
}

CCompiledLevel::~CCompiledLevel() { Release(); }

// FreeFile needs the contents of m_File, so it runs before they are reset. The null pointers left
// behind make GetId and both Create methods return null.
void CCompiledLevel::Release() {
    if (m_HoldsFile) mwk::res::GamePackManager::GetInstance()->FreeFile(m_File);
    m_File = mwk::core::CFileData{};
    m_HoldsFile = false;
    m_LevelHeap.clear();
    m_LevelHeap.shrink_to_fit();
    m_ScriptHeap.clear();
    m_ScriptHeap.shrink_to_fit();
    m_Level = m_Script = nullptr;
    m_LevelSize = m_ScriptSize = 0;
}

const char* CCompiledLevel::GetId() const {
    // Validated at load: a well-formed fixed string at offset 8, text from offset 16.
    return m_Level ? reinterpret_cast<const char*>(m_Level + 16) : nullptr;
}

CLevel* CCompiledLevel::CreateLevel(CSceneView* view, CSavableState* owner) const {
    if (!m_Level) return nullptr;
    RegisterMaskTypes(false);
    auto* level = new CLevel(owner);
    // The level record starts after an 8-byte header, the magic and the script offset.
    // weak_from_this().lock() yields null when no shared_ptr holds this object, where
    // shared_from_this() would throw.
    level->Init(m_Level + 8, view, owner, weak_from_this().lock());
    return level;
}

scripts::CLevelScript* CCompiledLevel::CreateLevelScript(CLevel* level, CSceneView* view) const {
    if (!m_Script || !level) return nullptr;
    // Records were checked at load: each lies inside the image and has its size.
    const unsigned char* end = m_Script + m_ScriptSize;
    // Each step adds the size stored in the record itself; a size of zero would stay on the same
    // record for ever. The condition lets the fixed part be read only when it fits before the end.
    for (const unsigned char* r = m_Script + records::kScriptImageRecords;
         r + records::kLevelScriptFixed <= end; r += records::U32(r + records::kLevelScriptSize)) {
        if (records::Str88(r + records::kLevelScriptId) == level->GetId()) return new scripts::CLevelScript(r, level, view);
    }
    return nullptr;
}

bool CCompiledLevel::Load(const std::wstring& path) {
    Release();
    bool ok = mwk::res::IsBindumpPath(path) ? LoadPrebuilt(path) : Compile(path);
    if (!ok) {
        Release();
        mwk::core::CLog::Instance()->LogMessage("qe", 3, "Can not load level data for path '%s'",
                                                mwk::core::WideToAnsi(path));
    }
    return ok;
}

bool CCompiledLevel::LoadPrebuilt(const std::wstring& path) {
    std::wstring p = path;
    if (!mwk::res::GamePackManager::GetInstance()->LoadFile(p, m_File)) return false;
    // Set at once, so that the Release in Load frees the file whichever later check returns false.
    m_HoldsFile = true;
    const auto* data = static_cast<const unsigned char*>(m_File.data);
    const std::size_t size = data ? m_File.size : 0;
    if (size < 4 || ReadU32(data) != kLevelImageMagic) {
        mwk::core::ShowMessageBoxF(
            "Error",
            "quest level bindump is corrupted or has incompatible version. Supported version %i, version in bindump %i.\n",
            static_cast<int>(kImageVersion), size >= 4 ? static_cast<int>(data[3]) : 0);
        return false;
    }
    const std::uint32_t scriptOffset = size >= 8 ? ReadU32(data + 4) : 0;
    // With 1000 bytes and an offset of 600, the level image takes bytes 0 to 599 and the script
    // image the other 400. An offset of 1000 passes here but leaves a script of 0 bytes, which
    // AcceptScriptImage refuses.
    if (scriptOffset < 8 || scriptOffset > size) return false;
    if (!AcceptScriptImage(data + scriptOffset, size - scriptOffset)) {
        mwk::core::CLog::Instance()->LogMessage("qe", 3, "Can not load script for level");
        return false;
    }
    // Both images are read in place from here on: check every record first.
    if (!CheckLevelImage(data, scriptOffset) || !CheckScriptImage(data + scriptOffset, size - scriptOffset))
        return false;
    m_Level = data;
    m_LevelSize = scriptOffset;
    m_Script = data + scriptOffset;
    m_ScriptSize = static_cast<std::uint32_t>(size - scriptOffset);
    return true;
}

bool CCompiledLevel::Compile(const std::wstring& path) {
    mwk::core::CFileManager* fm = mwk::core::CFileManager::GetInstance();
    mwk::core::CFileData text;
    if (!fm->ReadWholeFile(path, text)) return false;
    CLevelDesc level;
    bool read = ReadLevelXml(static_cast<const char*>(text.data), text.size, mwk::core::WideToUtf8(path), level);
    // Freed before the result is tested, so a failed parse releases the text too. level is used
    // after this and must not point into the text.
    fm->FreeWholeFile(text);
    if (!read || !CompileLevelImage(level, m_LevelHeap)) return false;
    if (!CompileScriptImage(level, m_ScriptHeap)) {
        mwk::core::CLog::Instance()->LogMessage("qe", 3, "Can not load script for level '%s'", level.id);
        return false;
    }
    // Ours, but checked the same way: a writer fault must not reach the readers.
    if (!CheckLevelImage(m_LevelHeap.data(), m_LevelHeap.size()) ||
        !CheckScriptImage(m_ScriptHeap.data(), m_ScriptHeap.size()))
        return false;
    m_Level = m_LevelHeap.data();
    m_LevelSize = static_cast<std::uint32_t>(m_LevelHeap.size());
    m_Script = m_ScriptHeap.data();
    m_ScriptSize = static_cast<std::uint32_t>(m_ScriptHeap.size());
    return true;
}

}  // namespace qe
