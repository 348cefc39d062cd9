// Writes ".pkg" images in the layout that the package reader checks (engine/res/pkgformat.h,
// docs/formats.md). The packer is the one maker of package files.
#pragma once

#include "engine/res/assetdesc.h"

#include <optional>
#include <string>
#include <vector>

namespace mwk::respack {

struct PkgAsset {
    std::vector<unsigned char> descImage;  // from mwk::res::WriteDescImage
    std::optional<std::string> block1;     // none: no data
    std::optional<std::string> block2;     // written only with block1
};

struct PkgTable {
    std::string profile;
    std::vector<PkgAsset> assets;  // package order; every table has the same count
};

struct PkgContents {
    std::string name;
    std::vector<PkgTable> tables;
    std::vector<std::pair<std::string, std::string>> aliases;  // (alias, target)
    int flags = -1;  // -1: 1 when there are aliases, else 0; any other value is written as is
};

// The image; an empty vector and `error` when the contents cannot be written (no tables,
// tables of different lengths, more than 65535 assets or 255 profiles, a name of 88 or
// more characters, an image over 4 GiB).
std::vector<unsigned char> WritePkg(const PkgContents& contents, std::string& error);

}  // namespace mwk::respack
