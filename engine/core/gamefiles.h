// Where engine loads of game files go. The game pack manager serves files from mounted
// packs before the disk; until one is installed, the disk order it falls back to is used:
// a relative path from the game's common data folder (<common>/<company>/<product>, the
// game description's) first, then as given (relative to the program's folder, the current
// directory); an absolute path as given.
#pragma once

#include "engine/core/filemanager.h"

#include <string>

namespace mwk::core {

class IGameFileLoader {
public:
    virtual ~IGameFileLoader() = default;
    // Loads a whole file; "\" in a path shorter than 112 characters becomes "/" in the
    // caller's string.
    virtual bool LoadFile(std::wstring& path, CFileData& out) = 0;
    // Releases a block from LoadFile: mapped blocks through the file manager, views by
    // clearing them; other kinds are left alone.
    virtual void FreeFile(CFileData& data) = 0;
};

// The disk-only order.
class CDiskGameFileLoader : public IGameFileLoader {
public:
    bool LoadFile(std::wstring& path, CFileData& out) override;
    void FreeFile(CFileData& data) override;
};

// The loader in use (the disk-only one until another is installed); never null.
IGameFileLoader* GetGameFileLoader();
// Installs a loader (the game pack manager); null restores the disk-only one. The caller
// keeps ownership and uninstalls it before destroying it.
void SetGameFileLoader(IGameFileLoader* loader);

}  // namespace mwk::core
