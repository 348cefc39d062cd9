#include "engine/core/gamefiles.h"

#include "engine/core/gamedescription.h"

#include <algorithm>
#include <atomic>

namespace mwk::core {

namespace {
std::atomic<IGameFileLoader*> g_loader{nullptr};
}

bool CDiskGameFileLoader::LoadFile(std::wstring& path, CFileData& out) {
    if (path.size() < 112) std::replace(path.begin(), path.end(), L'\\', L'/');
    CFileManager* fm = CFileManager::GetInstance();
    if (IsRelativePath(path)) {
        // The game's common data folder first (the folder the game pack manager looks in,
        // so that a file found before packs arrive is the one found after); looked at only
        // when the file is there, so that a file served from the program's folder does not
        // log a failed open every time. Before the description exists there is none.
        std::wstring common;
        if (CGameDescription::Exists()) common = CGameDescription::GetInstance()->m_CommonDataFolder;
        if (!common.empty()) {
            std::wstring inCommon = JoinPath(common, path);
            if (fm->Exists(inCommon) && fm->ReadWholeFile(inCommon, out)) return true;
        }
    }
    return fm->ReadWholeFile(path, out);
}

void CDiskGameFileLoader::FreeFile(CFileData& data) {
    if (data.kind == CFileData::kMapped) {
        CFileManager::GetInstance()->FreeWholeFile(data);
    } else if (data.kind == CFileData::kView) {
        data = CFileData{};
    }
}

IGameFileLoader* GetGameFileLoader() {
    static CDiskGameFileLoader disk;
    IGameFileLoader* l = g_loader.load();
    return l ? l : &disk;
}

void SetGameFileLoader(IGameFileLoader* loader) { g_loader.store(loader); }

}  // namespace mwk::core
