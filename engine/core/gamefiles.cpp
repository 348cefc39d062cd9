#include "engine/core/gamefiles.h"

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
        // The common data folder first; looked at only when the file is there, so that a
        // file served from the program's folder does not log a failed open every time.
        std::wstring common = fm->GetCommonAppDataFolder();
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
