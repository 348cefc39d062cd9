// The platform services the content download manager uses.
#pragma once

#include <memory>

#include "kosu/filesystem/file_manager.h"

namespace downloadmgr {

// The live entry's file manager, or a process-wide one when no entry exists.
std::shared_ptr<kosu::filesystem::FileManager<1>> GetFileManager();

// True when the path names something below the folder (never the folder itself), with no
// ".." piece on the way. Paths restored from the state file are checked with it.
bool IsInsideFolder(const kosu::filesystem::Path& path, const kosu::filesystem::Path& folder);

// True when the path is not inside the folder, or when any element of it below the folder
// (the path itself included) is a symbolic link: the text check alone would let a link
// inside the folder carry a move or a deletion outside it. The folder itself is trusted.
bool LeadsThroughLink(const kosu::filesystem::Path& path, const kosu::filesystem::Path& folder);

}  // namespace downloadmgr
