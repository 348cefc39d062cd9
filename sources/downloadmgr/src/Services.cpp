#include "downloadmgr/Services.h"

#include "kosu/entry.h"

namespace downloadmgr {

std::shared_ptr<kosu::filesystem::FileManager<1>> GetFileManager() {
    if (std::shared_ptr<kosu::Entry> entry = kosu::GetKosu())
        if (auto manager = entry->GetFileManager()) return manager;
    static auto fallback = std::make_shared<kosu::filesystem::FileManager<1>>();
    return fallback;
}

bool IsInsideFolder(const kosu::filesystem::Path& path, const kosu::filesystem::Path& folder) {
    const std::string& text = path.GetUtf8();
    const std::string& base = folder.GetUtf8();
    if (base.empty() || text.size() <= base.size() + 1 || text.compare(0, base.size(), base) != 0) return false;
    // The folder "\a" holds "\a\b", not "\ab"; a root folder ends in its separator already.
    std::size_t rest = base.size();
    if (base.back() != path.GetValidSlash()) {
        if (text[rest] != path.GetValidSlash()) return false;
        ++rest;
    }
    return kosu::filesystem::IsConfinedRelativePath(kosu::filesystem::Path(text.substr(rest)));
}

bool LeadsThroughLink(const kosu::filesystem::Path& path, const kosu::filesystem::Path& folder) {
    if (!IsInsideFolder(path, folder)) return true;
    const char slash = path.GetValidSlash();
    const std::string& text = path.GetUtf8();
    std::size_t at = folder.GetUtf8().size();
    if (folder.GetUtf8().back() != slash) ++at;
    auto fileManager = GetFileManager();
    // Every element below the folder, the last one included: a link anywhere may lead out.
    for (;;) {
        const std::size_t next = text.find(slash, at);
        if (fileManager->IsLink(kosu::filesystem::Path(text.substr(0, next)))) return true;
        if (next == std::string::npos) return false;
        at = next + 1;
    }
}

}  // namespace downloadmgr
