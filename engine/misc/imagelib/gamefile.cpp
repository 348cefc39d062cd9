/*
 * Loads whole files through the file manager's singleton; freeing hands mapped data back to the
 * manager, then resets the record to empty.
 */
#include "engine/misc/imagelib/gamefile.h"

namespace mwk::misc::imagelib {

bool LoadGameFile(const std::wstring& path, core::CFileData& out) {
    out = core::CFileData{};
    return core::CFileManager::GetInstance()->ReadWholeFile(path, out);
}

void FreeGameFile(core::CFileData& data) {
    if (data.kind == core::CFileData::kMapped) core::CFileManager::GetInstance()->FreeWholeFile(data);
    data = core::CFileData{};
}

}  // namespace mwk::misc::imagelib
