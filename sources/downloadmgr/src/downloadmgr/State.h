// The content download manager's state file: "config.xml" in the download folder, with
// "config.xml.tmp" beside it as the write buffer and the fallback when "config.xml" can't be
// parsed. It reads and writes whole documents; their content belongs to the manager.
// Used on the pump's thread only.
#pragma once

#include <pugixml.hpp>

#include "kosu/filesystem/path.h"

namespace downloadmgr {

class State {
public:
    // The state file; the ".tmp" path is the same text with ".tmp" appended.
    void SetPath(const kosu::filesystem::Path& path);
    const kosu::filesystem::Path& GetPath() const { return m_Path; }
    const kosu::filesystem::Path& GetTmpPath() const { return m_TmpPath; }

    // Fills the document from "config.xml", else from the ".tmp" copy; it stays empty when
    // neither can be read and parsed, or while no path is set.
    void Load(pugi::xml_document& document) const;
    // Writes the ".tmp" file and copies it over "config.xml". A ".tmp" that can't be opened
    // or written in full leaves "config.xml" as it was. False when "config.xml" was not
    // replaced by a complete copy (also while no path is set).
    bool Save(const pugi::xml_document& document) const;

private:
    kosu::filesystem::Path m_Path;
    kosu::filesystem::Path m_TmpPath;
};

}  // namespace downloadmgr
