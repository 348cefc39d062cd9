// Whole-file loads of pictures and textures. Game files are served by the game pack
// manager (packs first, then the disk); until it exists this reads the disk through the
// file manager, and these two functions are the one place to switch.
#pragma once

#include "engine/core/filemanager.h"

#include <string>

namespace mwk::misc::imagelib {

bool LoadGameFile(const std::wstring& path, core::CFileData& out);
void FreeGameFile(core::CFileData& data);

}  // namespace mwk::misc::imagelib
