// The game's way to read a file of its own (settings, port file, purchase records, cached
// addresses, catalogues): through the file manager's opening, which takes regular files only
// and never waits (a FIFO, a device or a link to one is refused at once), and never more than
// the caller's bound. Any thread; nothing is kept between calls.
#pragma once

#include <cstddef>
#include <string>

namespace mwk::core {
class CSettingsGroup;
}

namespace game {

// The whole file into `out`; false (out empty, with a log line) when it cannot be opened,
// is not a regular file or holds more than maxBytes.
bool ReadSmallFile(const std::wstring& path, std::size_t maxBytes, std::string& out);
// The same for a UTF-8 path.
bool ReadSmallFile(const std::string& utf8Path, std::size_t maxBytes, std::string& out);

// The XML document of that file merged into `tree`, as CSettingsGroup::LoadXmlFile does,
// read by ReadSmallFile.
bool LoadSmallXmlFile(mwk::core::CSettingsGroup& tree, const std::wstring& path, std::size_t maxBytes);

// The same for a game file as the game file loader finds it (a mounted pack, else the disk
// through the file manager); refused over maxBytes.
bool LoadSmallXmlGameFile(mwk::core::CSettingsGroup& tree, const std::wstring& path, std::size_t maxBytes);

}  // namespace game
