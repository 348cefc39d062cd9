// Shared pieces of the resource system tests: private data folders per process, a view
// of the engine log, a scratch folder that is the current folder during a test, and a
// small factory that records what it is given.
#pragma once

#include "engine/core/log.h"
#include "engine/res/resourcemanager.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace mwk_test {

// The common data folder of this process (what the resource system sees as such).
std::filesystem::path CommonDataFolder();

// What the engine log received since construction.
class LogCapture {
public:
    LogCapture();
    std::string text() const;
    bool contains(const std::string& piece) const { return text().find(piece) != std::string::npos; }
    int count(const std::string& piece) const;

private:
    std::uintmax_t m_start;
};

// A test that runs inside a fresh folder (the current folder) with a fresh resource
// manager; the folder and the manager go when the test ends.
class ResFixture : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;
    mwk::res::CResourceManager* rm() { return mwk::res::CResourceManager::GetInstance(); }
    std::filesystem::path write(const std::string& rel, const std::string& bytes) { return dir.write(rel, bytes); }
    // Writes assets/<folder>/collection.xml with the given id and asset ids.
    void writeCollection(const std::string& folder, const std::string& id, const std::vector<std::string>& assets);
    // Writes a descriptor document of type `root` with one profile element per profile.
    void writeDesc(const std::string& folder, const std::string& assetId, const std::string& root,
                   const std::vector<std::string>& profileElements);

    TempDir dir;
    std::filesystem::path oldCwd;
};

using mwk::res::CFixedString88;
inline CFixedString88 N(const char* s) { return CFixedString88(s); }

// A descriptor that counts its instances, to prove each one is released exactly once.
class CountedDesc : public mwk::res::CCommonAssetDesc {
public:
    using CCommonAssetDesc::CCommonAssetDesc;
    CountedDesc(const CFixedString88& type, const CFixedString88& id, const CFixedString88& profile)
        : CCommonAssetDesc(type, id, profile) {
        ++live;
    }
    CountedDesc() { ++live; }
    ~CountedDesc() override { --live; }
    static inline int live = 0;
};

// Records deliveries; keeps each asset's data blocks as text until released.
struct TestRecord {
    std::string* resource = nullptr;
    mwk::res::CAssetData* data = nullptr;
};

class TestFactory : public mwk::res::CResourceFactoryMap<TestRecord> {
public:
    TestFactory(const std::vector<CFixedString88>& types, std::string name, std::vector<std::string>* journal = nullptr);
    ~TestFactory() override;

    mwk::res::ResultCode OnNewResource(mwk::res::CXmlAssetDesc* desc, mwk::res::CAssetData* data) override;
    mwk::res::CXmlAssetDesc* CreateAssetDesc(const CFixedString88& id, const CFixedString88& profile,
                                             const CFixedString88& type) override;
    mwk::res::ResultCode ReleaseResource(const CFixedString88& id) override;
    mwk::res::ResultCode ReleaseAll() override;
    mwk::res::ResultCode GetAssetDependencies(std::list<CFixedString88>& ids, const CFixedString88& key) override;
    void Update() override;

    std::vector<std::string> loaded;    // ids, in delivery order
    std::vector<std::string> released;  // ids, in release order
    std::map<std::string, std::vector<std::string>> blocks;  // id -> data blocks as text
    std::map<std::string, std::string> containers;          // id -> the descriptor's container
    int updates = 0;
    int releaseAlls = 0;
    std::vector<std::string>* journal;
    std::string name;
    std::vector<CFixedString88> handled;  // the types it turns into resources
};

}  // namespace mwk_test
