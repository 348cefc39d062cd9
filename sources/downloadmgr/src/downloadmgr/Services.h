// The platform services the content download manager uses.
#pragma once

#include <memory>

#include "kosu/filesystem/file_manager.h"

namespace downloadmgr {

// The live entry's file manager, or a process-wide one when no entry exists.
std::shared_ptr<kosu::filesystem::FileManager<1>> GetFileManager();

}  // namespace downloadmgr
