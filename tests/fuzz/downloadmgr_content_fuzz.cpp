// The content list, the content version reply and the content state ("config.xml" of the
// download folder) with any bytes. Byte 0 chooses the document; the rest goes through the
// seed editor over a valid one, and what the readers filled is read back.
#include "downloadmgr/ContentManager.h"
#include "downloadmgr/DownloadManager.h"
#include "downloadmgr/ItemManager.h"

#include "fuzz_seed.h"

#include <pugixml.hpp>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace {

const char* const kList =
    "<?xml version=\"1.0\"?>\n<downloadable_content version=\"3\" min_client=\"1.0\" user_data=\"u3\">"
    "<item id=\"A\"><file rel_path=\"packs\" url=\"http://h/c/a.pkg\" hash=\"aa\" size=\"10\" attr=\"x\"/>"
    "<file rel_path=\"packs\\sub\" url=\"http://h/c/b.pkg\" hash=\"bb\" size=\"5\"/></item>"
    "<item id=\"B\"><file rel_path=\"\" url=\"http://h/c/c.pkg\" hash=\"cc\" size=\"7\"/></item>"
    "</downloadable_content>\n";
const char* const kVersion = "<?xml version=\"1.0\"?>\n<version value=\"3\"/>\n";
const char* const kState =
    "<config><item_manager update_state=\"1\"><downloader><item id=\"D\" version=\"1\" is_completed=\"true\" "
    "completed_count=\"1\" completed_size=\"10\"/></downloader>"
    "<installer><item id=\"D\" version=\"1\" is_completed=\"false\" completed_count=\"0\"/></installer>"
    "<item id=\"A\"/><item id=\"B\"/></item_manager></config>";

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // One manager for the run, never started: its item manager reads the state in place.
    static const std::shared_ptr<downloadmgr::DownloadManager> manager =
            std::dynamic_pointer_cast<downloadmgr::DownloadManager>(downloadmgr::CreateDownloadManager());
    if (size < 2) return 0;
    volatile std::size_t sink = 0;
    switch (data[0] % 3) {
    case 0: {
        const std::string text = fuzz_seed::Prepare(kList, data + 1, size - 1);
        downloadmgr::ContentInfo info;
        if (downloadmgr::ContentManager::ParseContentList(text.data(), text.size(), info))
            for (const auto& [id, files] : info.items)
                for (const auto& f : files) sink = sink + id.size() + f.url.size() + f.size + f.rel_path.GetUtf8().size();
        break;
    }
    case 1: {
        const std::string text = fuzz_seed::Prepare(kVersion, data + 1, size - 1);
        sink = sink + downloadmgr::ContentManager::ParseContentVersion(text.data(), text.size()).size();
        break;
    }
    default: {
        const std::string text = fuzz_seed::Prepare(kState, data + 1, size - 1);
        pugi::xml_document doc;
        if (!doc.load_buffer(text.data(), text.size())) break;
        downloadmgr::ItemManager& items = manager->GetItemManager();
        items.Reset();
        items.LoadState(doc.child("config").child("item_manager"));
        for (const std::string& id : items.GetListOfInstalledItems()) sink = sink + id.size() + items.IsItemInstalled(id);
        sink = sink + items.IsUpdateInProgress() + items.IsUpdateDownloaded();
        break;
    }
    }
    return 0;
}
