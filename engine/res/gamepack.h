// Game packs: ".pack" files holding many game files in one sorted table. The game pack
// manager finds them at start, serves files from mounted packs before the disk, and
// registers the ".pkg" packages inside a pack when it is mounted.
#pragma once

#include "engine/core/filemanager.h"
#include "engine/core/gamefiles.h"
#include "engine/res/assetdesc.h"
#include "engine/res/packformat.h"

#include <deque>
#include <list>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace mwk::res {

// The pack's configuration: paths it must not serve, from "<pack id>.cfg" in the common
// data folder (a sequence of 232-byte wide fixed strings of capacity 112).
struct CGamePackConfig {
    std::wstring m_Name;
    std::wstring m_Path;
    std::vector<std::u16string> m_Disabled;
};

class CGamePack {
public:
    CGamePack() = default;
    ~CGamePack();
    CGamePack(const CGamePack&) = delete;
    CGamePack& operator=(const CGamePack&) = delete;

    bool Init(const std::wstring& path, bool keepMapped);
    bool Map();
    void Unmap();
    bool IsMapped() const { return m_Header != nullptr; }

    const pack::Entry* FindEntry(const std::wstring& path) const;
    bool HasFile(const std::wstring& path) const;
    bool GetFile(const std::wstring& path, core::CFileData& out) const;
    void FindFiles(std::list<core::CFileManager::CFileEntry>& out, const std::wstring& pattern) const;
    bool IsDisabled(const std::wstring& path) const;

    const CFixedString88& GetId() const { return m_Id; }
    const std::wstring& GetPath() const { return m_Path; }
    std::deque<CFixedString88>& MountedPackages() { return m_MountedPackages; }

private:
    bool readTable(const core::CFileData& file);
    void readConfig();

    CFixedString88 m_Id;
    std::wstring m_Path;
    core::CFileData m_File;
    CGamePackConfig m_Config;
    std::deque<CFixedString88> m_MountedPackages;
    const unsigned char* m_Header = nullptr;
    std::vector<pack::Entry> m_Entries;  // checked copy of the mapped table
};

class GamePackManager : public core::IGameFileLoader {
public:
    // The manager, created on first use and kept for the whole run; it becomes the loader
    // of every engine file load (core::GetGameFileLoader).
    static GamePackManager* GetInstance();

    void Init();
    bool HasPack(const CFixedString88& id) const;
    CGamePack* FindPack(const CFixedString88& id) const;
    bool MountPack(const CFixedString88& id);
    void UnmountPack(const CFixedString88& id);
    bool LoadFile(std::wstring& path, core::CFileData& out) override;
    void FreeFile(core::CFileData& data) override;
    void FindFiles(std::list<core::CFileManager::CFileEntry>& out, std::wstring& folder, std::wstring& mask,
                   bool recursive);

    ~GamePackManager() override;

private:
    GamePackManager() = default;
    std::map<CFixedString88, std::unique_ptr<CGamePack>, FixedStringLess> m_Packs;
    friend void ResetGamePackManagerForTests();
};

// Forgets every pack (tests start each case with no packs).
void ResetGamePackManagerForTests();

}  // namespace mwk::res
