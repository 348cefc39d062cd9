// Building package images for the tests with the package writer.
#pragma once

#include "engine/res/assetdesc.h"
#include "engine/res/pkgformat.h"
#include "pkgwriter.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace mwk_test {

// Serialises a descriptor whose own profile is always "p", whatever table the asset later goes
// into.
inline std::vector<unsigned char> DescImage(const char* type, const char* id, const char* file = "") {
    mwk::res::CCommonAssetDesc d(mwk::res::CFixedString88(type), mwk::res::CFixedString88(id),
                                 mwk::res::CFixedString88("p"));
    d.m_File = mwk::res::CFixedString88(file);
    d.m_Matched = 1;
    return mwk::res::WriteDescImage(d);
}

// An omitted block stays nullopt, which is distinct from a block holding an empty string.
inline mwk::respack::PkgAsset Asset(const char* type, const char* id, std::optional<std::string> b1 = std::nullopt,
                                    std::optional<std::string> b2 = std::nullopt) {
    return mwk::respack::PkgAsset{DescImage(type, id), std::move(b1), std::move(b2)};
}

// The check is non-fatal: when the writer fails, its error text is reported and the test carries
// on with an empty image.
inline std::vector<unsigned char> Pkg(const mwk::respack::PkgContents& c) {
    std::string error;
    std::vector<unsigned char> bytes = mwk::respack::WritePkg(c, error);
    EXPECT_FALSE(bytes.empty()) << error;
    return bytes;
}

// A package "name" of `ids` (type "Item") with one table per profile; asset data is
// "<profile>:<id>".
inline std::vector<unsigned char> SimplePkg(const std::string& name, const std::vector<std::string>& ids,
                                            const std::vector<std::string>& profiles = {"hd"}) {
    mwk::respack::PkgContents c;
    c.name = name;
    for (const std::string& p : profiles) {
        mwk::respack::PkgTable t{p, {}};
        // For profile "hd" and id "a" the first block is "hd:a", so a loaded block shows which
        // table it came from.
        for (const std::string& id : ids) t.assets.push_back(Asset("Item", id.c_str(), p + ":" + id));
        c.tables.push_back(std::move(t));
    }
    return Pkg(c);
}

// Nothing is copied: the record points into `bytes`, so the vector must stay alive and unchanged
// for as long as anything uses the view.
inline mwk::core::CFileData View(const std::vector<unsigned char>& bytes) {
    return mwk::core::CFileData{bytes.data(), static_cast<std::uint32_t>(bytes.size()), mwk::core::CFileData::kView};
}

}  // namespace mwk_test
