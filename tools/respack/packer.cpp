/*
 * Turns an XML package list into package contents, one table per profile, and writes finished
 * files to disk through temporary ones. PackFromCollections sets up a resource manager and the
 * factories for each profile, and packProfile then finds, checks, prepares and copies each listed
 * asset into a table. The manager is process-wide state, so the profiles are handled strictly one
 * after another. The file writers at the end are independent of all that and work on plain bytes.
 */
#include "packer.h"
#include "packerfactories.h"

#include "engine/core/filemanager.h"
#include "engine/core/textconv.h"
#include "engine/res/resourcemanager.h"
#include "sound/openal/soundsfactory.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <unistd.h>

namespace mwk::respack {

using namespace mwk::res;

namespace {

// Needs a live resource manager with the factories in place. The table joins `out` only when every
// asset has been packed, and each early return releases the descriptor and data held at that
// point.
bool packProfile(const PackerOptions& o, const std::string& profile, PkgContents& out, std::string& error,
                 std::vector<std::string>* warnings) {
    CResourceManager* rm = CResourceManager::GetInstance();
    rm->Init(CFixedString88(std::string_view(profile)), true);
    core::CFileManager* fm = core::CFileManager::GetInstance();
    core::CFileData file;
    if (!fm->ReadWholeFile(o.listPath, file)) {
        error = "can not read the package list";
        return false;
    }
    CXmlPackage list(CFixedString88("package"), &file);
    // Given back before the first check on the list, so no later return has to free it.
    fm->FreeWholeFile(file);
    if (list.m_Entries.empty()) {
        error = "the package list has no assets";
        return false;
    }
    out.name = list.m_Name.Str();
    PkgTable table;
    table.profile = profile;
    for (const CXmlAssetPackageEntry& entry : list.m_Entries) {
        std::string id = entry.m_Id.Str();
        CCollection* collection = entry.m_Collection ? rm->FindCollection(*entry.m_Collection) : nullptr;
        CFixedString88 type;
        // An unknown collection, an entry that names none and an asset without a type all end in
        // this one error.
        if (!collection || collection->GetAssetType(entry.m_Id, type) != kResultOk || type.IsEmpty()) {
            error = "asset '" + id + "' is not in its collection for profile '" + profile + "'";
            return false;
        }
        CXmlAssetDesc* desc = rm->CreateAssetDesc(type);
        if (!desc) {
            desc = new CCommonAssetDesc(type, CFixedString88(), rm->GetProfile());
            // Compares addresses, not names: `profile` must be a reference to the element in
            // `o.profiles`. The same asset comes round again for each profile, and this way it is
            // reported for the first one only.
            if (warnings && &profile == &o.profiles.front()) {
                warnings->push_back("asset '" + id + "' has the type '" + type.Str() +
                                    "' that no factory makes: packed with the generic descriptor");
            }
        }
        CAssetData* data = nullptr;
        if (collection->GetAssetData(entry.m_Id, &data, desc) != kResultOk) {
            ReleaseAssetDesc(desc);
            error = "can not read asset '" + id + "' for profile '" + profile + "'";
            return false;
        }
        // What the game would refuse at load is refused here, with the file and the key.
        if (const auto* sound = dynamic_cast<const CSoundAssetDesc*>(desc);
            sound && !(std::isfinite(sound->m_Volume) && sound->m_Volume >= 0.0f)) {
            // `sound` points into the descriptor, so its value is put into the message before the
            // descriptor is released.
            char value[32];
            std::snprintf(value, sizeof value, "%g", static_cast<double>(sound->m_Volume));
            error = core::WideToUtf8(collection->GetFolder()) + "/" + id + ".xml: \"volume\" is " + value +
                    ", not a finite number of 0 or more";
            rm->FreeAssetData(data, true);
            ReleaseAssetDesc(desc);
            return false;
        }
        // Without a factory the data is stored just as the collection returned it.
        if (CResourceFactory* factory = rm->FindFactory(desc->m_Type)) {
            if (factory->PrepareDataForPackaging(desc, data, false) != kResultOk) {
                rm->FreeAssetData(data, true);
                ReleaseAssetDesc(desc);
                error = "can not prepare asset '" + id + "' for profile '" + profile + "'";
                return false;
            }
        }
        // The package holds the data from now on: a later data load (a texture restored
        // after a device loss) looks for the container of this name.
        desc->m_Container = list.m_Name;
        PkgAsset asset;
        // Taken after the preparation and the container name, so that both are in the stored
        // descriptor.
        asset.descImage = WriteDescImage(*desc);
        // Copies by size, so zero bytes survive and the blocks can be freed right after. A null
        // block gives an empty string.
        auto text = [](const core::CFileData& b) {
            return b.data ? std::string(static_cast<const char*>(b.data), b.size) : std::string();
        };
        if (data->count >= 1) asset.block1 = text(data->blocks[0]);
        if (data->count >= 2) asset.block2 = text(data->blocks[1]);
        rm->FreeAssetData(data, true);
        ReleaseAssetDesc(desc);
        table.assets.push_back(std::move(asset));
    }
    out.tables.push_back(std::move(table));
    return true;
}

}  // namespace

// On failure `out` may already hold the tables of earlier profiles, so use it only when the result
// is true.
bool PackFromCollections(const PackerOptions& o, PkgContents& out, std::string& error,
                         std::vector<std::string>* warnings) {
    if (o.profiles.empty()) {
        error = "no profile given";
        return false;
    }
    if (CResourceManager::GetInstance()) {
        error = "a resource manager exists already";
        return false;
    }
    out = PkgContents{};
    out.aliases = o.aliases;
    for (const std::string& profile : o.profiles) {
        // A fresh manager per profile: collections index their types for one profile.
        CResourceManager::CreateInstance();
        bool ok;
        {
            // The inner scope ends the factories before the manager they depend on is destroyed.
            CPackerFactories factories;
            ok = packProfile(o, profile, out, error, warnings);
        }
        // Runs before `ok` is tested, so that a failed profile leaves no manager behind to block
        // the next call.
        CResourceManager::DestroyInstance();
        if (!ok) return false;
    }
    return true;
}

bool WriteFileAtomically(const std::string& path, const std::vector<unsigned char>& bytes, std::string& error) {
    return WriteFilesAtomically({{path, bytes}}, error);
}

bool WriteFilesAtomically(const std::vector<std::pair<std::string, std::vector<unsigned char>>>& files,
                          std::string& error) {
    std::vector<std::string> temps;
    auto dropTemps = [&temps]() {
        for (const std::string& t : temps) std::remove(t.c_str());
    };
    for (const auto& [path, bytes] : files) {
        // The same folder keeps the rename within one file system, and the process id keeps two
        // processes writing the same path apart.
        std::string temp = path + ".tmp" + std::to_string(::getpid());
        // Noted before the file is opened, so that dropTemps also removes one that was only partly
        // written.
        temps.push_back(temp);
        std::ofstream f(temp, std::ios::binary | std::ios::trunc);
        if (!f) {
            error = "can not write " + path + ": " + std::strerror(errno);
            dropTemps();
            return false;
        }
        f.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        // Closing flushes the buffered bytes, so a full disk may show only now; the stream is
        // therefore tested after it.
        f.close();
        if (!f) {
            error = "can not write " + path;
            dropTemps();
            return false;
        }
    }
    for (std::size_t i = 0; i < files.size(); ++i) {
        std::error_code ec;
        std::filesystem::rename(temps[i], files[i].first, ec);
        if (ec) {
            error = "can not rename into " + files[i].first + ": " + ec.message();
            // The first i temporaries have already been renamed and no longer exist under these
            // names. If the second of three fails (i = 1), the first name is dropped and the other
            // two files are removed.
            temps.erase(temps.begin(), temps.begin() + static_cast<std::ptrdiff_t>(i));
            dropTemps();
            return false;
        }
    }
    return true;
}

}  // namespace mwk::respack
