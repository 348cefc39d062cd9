/*
 * Fills a map from level id to compiled level and answers lookups from it. LoadAllLevels gathers
 * paths from the packs or, when those give none, from disk, loads each file and stores it under
 * the id the loaded level reports; LoadLevel then builds a new level from the stored one. Lookups
 * do not start a load, so LoadAllLevels has to run first.
 */
#include "qe/levelmanager.h"

#include "engine/core/filemanager.h"
#include "engine/core/log.h"
#include "engine/core/textconv.h"
#include "engine/res/gamepack.h"
#include "qe/compiledlevel.h"
#include "qe/level.h"

#include <list>
#include <vector>

namespace qe {

namespace {

mwk::core::CLog* LevelsLog() { return mwk::core::CLog::Instance(); }

// True when a folder on the way from "levels" to the file is hidden (its name begins with ".").
bool InHiddenFolder(const std::wstring& path) {
    // Only parts followed by a slash are tested: levels/.old/a/level.xml counts as hidden, while a
    // dot at the start of the file name itself does not. The parts "." and ".." are path steps,
    // not hidden folders.
    std::wstring p = path;
    for (wchar_t& c : p) {
        if (c == L'\\') c = L'/';
    }
    std::size_t start = 0;
    while (true) {
        const std::size_t slash = p.find(L'/', start);
        if (slash == std::wstring::npos) return false;  // the last part is the file itself
        const std::wstring part = p.substr(start, slash - start);
        if (!part.empty() && part[0] == L'.' && part != L"." && part != L"..") return true;
        start = slash + 1;
    }
}

}  // namespace

CLevelManager* CLevelManager::GetInstance() {
    static CLevelManager* manager = new CLevelManager;
    return manager;
}

void CLevelManager::Clear() {
    m_Levels.clear();
    m_Loaded = false;
}

void CLevelManager::LoadAllLevels(bool force) {
    if (m_Loaded && !force) return;
    Clear();
    // Set before the search, so that a search without results is not repeated on each call; it
    // takes force or Clear to search again.
    m_Loaded = true;

    std::list<mwk::core::CFileManager::CFileEntry> found;
    std::wstring folder = L"levels", mask = L"_b_*.xml";
    mwk::res::GamePackManager::GetInstance()->FindFiles(found, folder, mask, false);
    std::vector<std::wstring> paths;
    for (const auto& entry : found) {
        if (!entry.IsDirectory()) paths.push_back(entry.path);
    }
    // One file found in the packs is enough to skip the disk, so the two sources are not mixed.
    if (paths.empty()) {
        mwk::core::CFileManager* fm = mwk::core::CFileManager::GetInstance();
        for (const auto& entry : fm->FindFiles(L"levels", L"level.xml", true, true)) {
            if (!entry.IsDirectory() && !InHiddenFolder(entry.path)) paths.push_back(entry.path);
        }
    }
    if (paths.empty()) {
        LevelsLog()->LogMessage("qe", 3, "Can not find any level");
        return;
    }
    for (const std::wstring& path : paths) {
        auto level = std::make_shared<CCompiledLevel>();
        if (!level->Load(path)) {
            LevelsLog()->LogMessage("qe", 3, "Can not load level from '%s'", mwk::core::WideToUtf8(path));
            continue;
        }
        const Id id(level->GetId());
        auto it = m_Levels.find(id);
        // Of several levels with the same id, the one loaded last stays.
        if (it != m_Levels.end()) {
            LevelsLog()->LogMessage("qe", 3, "Level '%s' is not unique", id.c_str());
            it->second = std::move(level);
        } else {
            m_Levels.emplace(id, std::move(level));
        }
    }
}

CLevel* CLevelManager::LoadLevel(const char* id, CSceneView* view, CSavableState* owner) {
    // A null id is looked up as an empty one, so that no null pointer reaches the Id constructor.
    auto it = m_Levels.find(Id(id ? id : ""));
    if (it == m_Levels.end()) return nullptr;
    return it->second->CreateLevel(view, owner);
}

bool CLevelManager::HasLevel(const char* id) const { return m_Levels.count(Id(id ? id : "")) != 0; }

}  // namespace qe
