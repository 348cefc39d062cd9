// The packer: an XML package list and the collections it names become one ".pkg".
#pragma once

#include "pkgwriter.h"

#include <string>
#include <vector>

namespace mwk::respack {

struct PackerOptions {
    std::wstring listPath;  // the XML package list: absolute, or relative to the root
    std::vector<std::string> profiles;  // one table each, in this order; the first is table 0
    std::vector<std::pair<std::string, std::string>> aliases;
};

// Runs in the current folder (the content root with "assets/*.col"). Creates and destroys
// the process's resource manager, so it must not exist yet. False and `error` when an
// asset cannot be packed for a profile.
// `warnings` (optional) receives what packs but is likely a mistake: an asset type that no
// factory makes travels with the generic descriptor, and the engine will not load it.
bool PackFromCollections(const PackerOptions& options, PkgContents& out, std::string& error,
                         std::vector<std::string>* warnings = nullptr);

// Writes bytes to a temporary file beside `path` and renames it into place; on failure
// nothing is left behind.
bool WriteFileAtomically(const std::string& path, const std::vector<unsigned char>& bytes, std::string& error);

// The same for files that belong together: every file is written to its temporary file
// first, and only when all of them are complete are they renamed into place.
bool WriteFilesAtomically(const std::vector<std::pair<std::string, std::vector<unsigned char>>>& files,
                          std::string& error);

}  // namespace mwk::respack
