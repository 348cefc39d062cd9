#include "downloadmgr/Services.h"

#include "kosu/entry.h"

namespace downloadmgr {

std::shared_ptr<kosu::filesystem::FileManager<1>> GetFileManager() {
    if (std::shared_ptr<kosu::Entry> entry = kosu::GetKosu())
        if (auto manager = entry->GetFileManager()) return manager;
    static auto fallback = std::make_shared<kosu::filesystem::FileManager<1>>();
    return fallback;
}

}  // namespace downloadmgr
