/*
 * Gives each resource test a clean world and lets it observe the manager from outside. The fixture
 * moves into a scratch folder, empties the common data folder and creates a manager, in that
 * order, and undoes this at the end. The log is observed by remembering the size of its file and
 * later reading what lies beyond it. The recording factory takes ownership of what the manager
 * delivers, keeps a text copy for the checks, and needs a live manager whenever it frees data.
 */
#include "res_test_env.h"

#include "engine/core/textconv.h"

#include <cstdlib>
#include <sstream>
#include <unistd.h>

namespace mwk_test {

namespace {


// Runs during static initialisation, so the private folders are in place before main starts a
// test. The comma expression merely gives the call a value to initialise with.
[[maybe_unused]] const bool g_ready = (mwk_test::UsePrivateDataFolders(), true);

// Flushes first, since sizes and text are taken from the file and buffered messages would be
// missed.
std::string logPath() {
    mwk::core::CLog::Instance()->Flush();
    return mwk::core::WideToUtf8(mwk::core::CLog::Instance()->GetPath());
}

}  // namespace

std::filesystem::path CommonDataFolder() {
    return std::filesystem::path(mwk::core::WideToUtf8(mwk::core::CFileManager::GetInstance()->GetCommonAppDataFolder()));
}

LogCapture::LogCapture() {
    std::error_code ec;
    m_start = std::filesystem::file_size(logPath(), ec);
    // With no log file yet, everything written later counts as new.
    if (ec) m_start = 0;
}

std::string LogCapture::text() const {
    std::string all = readFile(logPath());
    // The comparison also keeps substr from throwing when the file is shorter than the remembered
    // start.
    return m_start < all.size() ? all.substr(m_start) : std::string();
}

// Counts matches that don't overlap: "aa" occurs twice in "aaaa". The piece must not be empty, or
// the search would never advance.
int LogCapture::count(const std::string& piece) const {
    std::string t = text();
    int n = 0;
    for (std::size_t at = t.find(piece); at != std::string::npos; at = t.find(piece, at + piece.size())) ++n;
    return n;
}

void ResFixture::SetUp() {
    oldCwd = std::filesystem::current_path();
    // Comes before the profiles are reloaded, because project files are looked up relative to the
    // current folder.
    std::filesystem::current_path(dir.path());
    std::filesystem::remove_all(CommonDataFolder());
    std::filesystem::create_directories(CommonDataFolder());
    mwk::res::ReloadProjectProfilesForTests();
    mwk::res::CResourceManager::CreateInstance();
    CountedDesc::live = 0;
}

void ResFixture::TearDown() {
    // The manager goes while the scratch folder is still current; leaving the folder then allows
    // it to be removed.
    mwk::res::CResourceManager::DestroyInstance();
    std::filesystem::current_path(oldCwd);
}

void ResFixture::writeCollection(const std::string& folder, const std::string& id,
                                 const std::vector<std::string>& assets) {
    std::string xml = "<?xml version=\"1.0\"?>\n<collection id=\"" + id + "\">\n";
    for (const std::string& a : assets) xml += "  <res id=\"" + a + "\"/>\n";
    xml += "</collection>\n";
    write("assets/" + folder + "/collection.xml", xml);
}

void ResFixture::writeDesc(const std::string& folder, const std::string& assetId, const std::string& root,
                           const std::vector<std::string>& profileElements) {
    std::string xml = "<?xml version=\"1.0\"?>\n<" + root + " id=\"" + assetId + "\">\n";
    for (const std::string& p : profileElements) xml += "  " + p + "\n";
    xml += "</" + root + ">\n";
    write("assets/" + folder + "/" + assetId + ".xml", xml);
}

TestFactory::TestFactory(const std::vector<CFixedString88>& types, std::string n, std::vector<std::string>* j)
    : CResourceFactoryMap<TestRecord>(types), journal(j), name(std::move(n)), handled(types) {}

// Inside a destructor the call reaches this class's own ReleaseAll, even when the object was of a
// derived type.
TestFactory::~TestFactory() { ReleaseAll(); }

// Owns `desc` and `data` from the call on: a refusal frees both, while success keeps the data
// until ReleaseResource. The duplicate check comes before the type check.
mwk::res::ResultCode TestFactory::OnNewResource(mwk::res::CXmlAssetDesc* desc, mwk::res::CAssetData* data) {
    using namespace mwk::res;
    CResourceManager* rm = CResourceManager::GetInstance();
    ResultCode r = kResultOk;
    bool known = false;
    for (const auto& t : handled) known = known || t == desc->m_Type;
    if (HasResource(desc->m_Id)) {
        r = kResultDuplicate;
    } else if (!known) {
        mwk::core::CLog::Instance()->LogMessage("res", 3, "%s::OnNewResource called with invalid asset: %s", name,
                                                desc->m_Id.c_str());
        r = kResultNotFound;
    }
    if (r != kResultOk) {
        ReleaseAssetDesc(desc);
        rm->FreeAssetData(data, true);
        return r;
    }
    std::string id = desc->m_Id.Str();
    // Releasing an asset doesn't clear this entry, so loading the same id again appends: one block
    // "X" becomes {"X", "X"}.
    auto& kept = blocks[id];
    for (std::uint32_t i = 0; data && i < data->count; ++i) {
        kept.emplace_back(static_cast<const char*>(data->blocks[i].data), data->blocks[i].size);
    }
    containers[id] = desc->m_Container.Str();
    m_Resources[desc->m_Id] = TestRecord{new std::string(id), data};
    loaded.push_back(id);
    if (journal) journal->push_back(name + " load " + id);
    ReleaseAssetDesc(desc);
    return kResultOk;
}

// Ignores the requested type and uses the first handled one, so the factory needs at least one
// type.
mwk::res::CXmlAssetDesc* TestFactory::CreateAssetDesc(const CFixedString88& id, const CFixedString88& profile,
                                                       const CFixedString88&) {
    return new CountedDesc(handled.front(), id, profile);
}

mwk::res::ResultCode TestFactory::ReleaseResource(const CFixedString88& id) {
    auto it = m_Resources.find(id);
    if (it == m_Resources.end()) return mwk::res::kResultNotFound;
    delete it->second.resource;
    if (it->second.data) mwk::res::CResourceManager::GetInstance()->FreeAssetData(it->second.data, true);
    released.push_back(id.Str());
    if (journal) journal->push_back(name + " release " + id.Str());
    // Must come last: ReleaseAll passes a reference to the key inside this very entry.
    m_Resources.erase(it);
    return mwk::res::kResultOk;
}

// Counts and journals the call even when nothing is held.
mwk::res::ResultCode TestFactory::ReleaseAll() {
    ++releaseAlls;
    if (journal) journal->push_back(name + " releaseAll");
    while (!m_Resources.empty()) ReleaseResource(m_Resources.begin()->first);
    return mwk::res::kResultOk;
}

// Reports just whether the key is held; the list is left untouched.
mwk::res::ResultCode TestFactory::GetAssetDependencies(std::list<CFixedString88>&, const CFixedString88& key) {
    if (key.IsEmpty()) return mwk::res::kResultWrongState;
    return HasResource(key) ? mwk::res::kResultOk : mwk::res::kResultNotFound;
}

void TestFactory::Update() {
    ++updates;
    if (journal) journal->push_back(name + " update");
}

}  // namespace mwk_test
