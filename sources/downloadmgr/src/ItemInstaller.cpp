/*
 * Moves downloaded files into the install folder and deletes the ones a new content list no longer
 * has. InstallItem turns an item into a list of deletions and moves, Tick carries them out and
 * reports failures, and the outcome is posted as events through the owning ItemManager. The queue
 * in m_Items is the shared state: finished items stay in it until a later InstallItem finds the
 * whole queue finished, so progress and results can still be read. SaveState and ApplyState carry
 * the queue across program runs.
 */
#include "downloadmgr/ItemInstaller.h"

#include <algorithm>

#include "downloadmgr/ItemManager.h"
#include "downloadmgr/Services.h"
#include "kosu/diag/logger.h"
#include "kosu/filesystem/file_manager.h"

namespace downloadmgr {

using namespace kosu::diag;
using kosu::filesystem::Path;

namespace {
const char* const kInstallerApplyState = "downloadmgr::ItemInstaller::ApplyState";
}

// Only queues the work; files are touched in Tick. Returns false when the item is already queued
// without an error. An empty old list means no deletions, and a record without files means nothing
// but deletions.
bool ItemInstaller::InstallItem(const ItemDownloadInfo& record, const ContentInfo& oldList, const ContentInfo& newList) {
    // A finished batch is dropped only when new work arrives. This also lets an item that was
    // installed in that batch be queued again.
    if (IsInstallingCompleted()) m_Items.clear();
    if (std::any_of(m_Items.begin(), m_Items.end(),
                    [&](const ItemInstallInfo& r) { return r.id == record.id && !r.has_error; }))
        return false;
    const Path& installFolder = m_Owner.GetFolders().installFolder;
    ItemInstallInfo item;
    item.id = record.id;
    item.version = record.version;
    auto oldItem = oldList.items.find(record.id);
    if (oldItem != oldList.items.end()) {
        auto newItem = newList.items.find(record.id);
        // Compares target paths of the old and new lists. If the old list has a and b and the new
        // one b and c, only a is scheduled for deletion. An item absent from the new list loses
        // all its old files.
        for (const FileInfo& old : oldItem->second) {
            Path target = GetTargetPath(old);
            bool kept = newItem != newList.items.end() &&
                        std::any_of(newItem->second.begin(), newItem->second.end(),
                                    [&](const FileInfo& f) { return GetTargetPath(f) == target; });
            if (kept) continue;
            FileInstallInfo file;
            file.path = installFolder.Join(target);
            file.need_delete = true;
            item.files.push_back(std::move(file));
        }
    }
    // Moves are queued after the deletions, and InstallItems keeps this order, so outdated files
    // are gone before new ones arrive.
    for (const FileDownloadInfo& downloaded : record.files) {
        FileInstallInfo file;
        file.temp_name = downloaded.temp_file;
        file.path = installFolder.Join(GetTargetPath(downloaded.info));
        file.attr = downloaded.info.attr;
        item.files.push_back(std::move(file));
    }
    // ItemManager::HandleEvent answers this event by removing the item from the downloader, so
    // everything the installation needs has been copied out of the record by now.
    Post(MESSAGE_INSTALL_STARTED, item.version, item.id);
    m_Items.push_back(std::move(item));
    return true;
}

// Both steps run on each call, so an item that fails in InstallItems is reported and removed
// within the same tick. True means the queue changed and the state is worth saving.
bool ItemInstaller::Tick() {
    bool installed = InstallItems();
    bool reported = ReportErrors();
    return installed || reported;
}

// Processes the files of each unfinished item and stops at the first failure, leaving later items
// for the next tick. Files moved or deleted before the failure are not rolled back.
bool ItemInstaller::InstallItems() {
    bool changed = false;
    auto fileManager = GetFileManager();
    for (ItemInstallInfo& item : m_Items) {
        if (item.is_completed || item.has_error) continue;
        changed = true;
        // Counts files that were complete before this pass began. An item with three files has
        // done at 0 while they are being processed, and at 3 on the next tick, which is when it is
        // marked complete and its event posted. An item without files completes on its first pass,
        // as 0 equals 0.
        std::size_t done = 0;
        for (FileInstallInfo& file : item.files) {
            if (file.is_completed) {
                ++done;
                continue;
            }
            const std::string shown = fileManager->GetUnmappedPath(file.path).GetAnsi();
            const char* action = file.need_delete ? "Delete" : "Install";
            if (!InstallFile(file)) {
                KOSU_LOG(LL_ERROR, "downloadmgr::ItemInstaller::InstallItems").Write(action) << "file failed:" << shown;
                item.has_error = true;
                return changed;
            }
            KOSU_LOG(LL_INFO, "downloadmgr::ItemInstaller::InstallItems").Write(action) << "file succeeded:" << shown;
            // For this event the item field carries the installed path and the attribute field the
            // file's attribute. Deletions send no event of this kind.
            if (!file.need_delete) Post(MESSAGE_INSTALL_FILE, item.version, file.path.GetAnsi(), file.attr);
        }
        if (done == item.files.size()) {
            item.is_completed = true;
            Post(MESSAGE_INSTALL_COMPLETED, item.version, item.id);
        }
    }
    return changed;
}

// Carries out one move or deletion and records the outcome in is_completed, which is also the
// result. The temporary name is examined only for moves, because a deletion has none.
bool ItemInstaller::InstallFile(FileInstallInfo& file) {
    const Folders& folders = m_Owner.GetFolders();
    // Nothing is moved or deleted outside the two folders, whatever a list or a state file says,
    // nor through a link inside them that leads elsewhere.
    if (!IsInsideFolder(file.path, folders.installFolder) ||
        (!file.need_delete && !IsInsideFolder(file.temp_name, folders.downloadFolder))) {
        KOSU_LOG(LL_ERROR, "downloadmgr::ItemInstaller::InstallFile").Write("File outside its folder")
                << file.temp_name.GetUtf8() << file.path.GetUtf8();
        return file.is_completed = false;
    }
    if (LeadsThroughLink(file.path, folders.installFolder) ||
        (!file.need_delete && LeadsThroughLink(file.temp_name, folders.downloadFolder))) {
        KOSU_LOG(LL_ERROR, "downloadmgr::ItemInstaller::InstallFile").Write("File reached through a link")
                << file.temp_name.GetUtf8() << file.path.GetUtf8();
        return file.is_completed = false;
    }
    auto fileManager = GetFileManager();
    // A file that is already missing counts as deleted, so repeating a deletion after an
    // interrupted run succeeds. A move first creates the target's parent folder if needed.
    if (file.need_delete)
        file.is_completed = !fileManager->IsExists(file.path) || fileManager->DeleteFile(file.path);
    else
        file.is_completed = (fileManager->IsExists(file.path.GetParent()) || fileManager->CreateDirs(file.path.GetParent())) &&
                            fileManager->MoveFile(file.temp_name, file.path);
    return file.is_completed;
}

bool ItemInstaller::ReportErrors() {
    bool removed = false;
    for (auto it = m_Items.begin(); it != m_Items.end();) {
        if (!it->has_error) {
            ++it;
            continue;
        }
        // Posted before the erase because it reads the item. The iterator must survive the call,
        // so handling of the event must not change m_Items before Post returns.
        Post(ERROR_INSTALL, it->version, it->id);
        it = m_Items.erase(it);
        removed = true;
    }
    return removed;
}

// Counts files, not bytes. An empty id sums the whole queue: items of 3 and 1 files with 2 files
// done give 2 of 4. An unknown id gives 0 of 0.
void ItemInstaller::GetProgress(const std::string& id, std::uint64_t& done, std::uint64_t& total) const {
    done = total = 0;
    for (const ItemInstallInfo& item : m_Items) {
        if (!id.empty() && item.id != id) continue;
        for (const FileInstallInfo& file : item.files)
            if (file.is_completed) ++done;
        total += item.files.size();
        if (!id.empty()) break;
    }
}

// A failed item counts as still installing until ReportErrors removes it, because it never becomes
// completed.
bool ItemInstaller::IsInstalling() const { return !m_Items.empty() && !IsInstallingCompleted(); }

// True for an empty queue as well, so a caller that needs real finished work must also ask whether
// the queue is empty.
bool ItemInstaller::IsInstallingCompleted() const {
    return std::all_of(m_Items.begin(), m_Items.end(), [](const ItemInstallInfo& r) { return r.is_completed; });
}

std::list<std::string> ItemInstaller::GetInstalledItems() const {
    std::list<std::string> ids;
    for (const ItemInstallInfo& item : m_Items)
        if (item.is_completed && !item.has_error) ids.push_back(item.id);
    return ids;
}

std::list<std::string> ItemInstaller::GetPendingItems() const {
    std::list<std::string> ids;
    for (const ItemInstallInfo& item : m_Items)
        if (!item.is_completed && !item.has_error) ids.push_back(item.id);
    return ids;
}

// Writes the attributes that ApplyState insists on; one left out here would make the whole saved
// queue be rejected on loading.
void ItemInstaller::SaveState(pugi::xml_node element) const {
    for (const ItemInstallInfo& item : m_Items) {
        pugi::xml_node node = element.append_child("item");
        node.append_attribute("id").set_value(item.id.c_str());
        node.append_attribute("is_completed").set_value(item.is_completed);
        node.append_attribute("has_error").set_value(item.has_error);
        node.append_attribute("need_delete").set_value(item.need_delete);
        for (const FileInstallInfo& f : item.files) {
            pugi::xml_node file = node.append_child("file");
            file.append_attribute("temp_name").set_value(f.temp_name.GetAnsiCStr());
            file.append_attribute("path").set_value(f.path.GetAnsiCStr());
            file.append_attribute("attr").set_value(f.attr.c_str());
            file.append_attribute("need_delete").set_value(f.need_delete);
            file.append_attribute("is_completed").set_value(f.is_completed);
        }
    }
}

// Restores the queue entirely or not at all: the first missing attribute or misplaced path empties
// m_Items, so no partly restored item gets installed.
void ItemInstaller::ApplyState(const pugi::xml_node& element) {
    const Folders& folders = m_Owner.GetFolders();
    for (pugi::xml_node node : element.children("item")) {
        if (!node.attribute("id")) {
            KOSU_LOG(LL_ERROR, kInstallerApplyState).Write("id attribute is empty. State for item can not be applied");
            m_Items.clear();
            return;
        }
        ItemInstallInfo item;
        item.id = node.attribute("id").value();
        // Tests presence, not content: an attribute with an empty value passes, as the temporary
        // name of a deletion does.
        for (const char* name : {"is_completed", "has_error", "need_delete"})
            if (!node.attribute(name)) {
                KOSU_LOG(LL_ERROR, kInstallerApplyState).Write(std::string(name) + " attribute is empty. State for item")
                        << item.id << "can not be applied";
                m_Items.clear();
                return;
            }
        item.is_completed = node.attribute("is_completed").as_bool();
        item.has_error = node.attribute("has_error").as_bool();
        item.need_delete = node.attribute("need_delete").as_bool();
        bool failed = false;
        // A completed item needs no more work, so its file list is not read. It therefore adds
        // nothing to the totals in GetProgress after a restart.
        if (!item.is_completed) {
            for (pugi::xml_node f : node.children("file")) {
                if (!f.attribute("temp_name")) {
                    KOSU_LOG(LL_ERROR, kInstallerApplyState).Write("temp_name attribute is empty. State for file in item")
                            << item.id << "can not be applied";
                    failed = true;
                    break;
                }
                FileInstallInfo file;
                file.temp_name = Path(f.attribute("temp_name").value());
                auto refuse = [&](const std::string& message) {
                    KOSU_LOG(LL_ERROR, kInstallerApplyState).Write(message) << file.temp_name.GetUtf8() << "in item" << item.id
                                                                   << "can not be applied";
                    failed = true;
                };
                // The test of failed inside the loop keeps the log to the first missing attribute
                // of a file.
                for (const char* name : {"path", "attr", "need_delete", "is_completed"})
                    if (!failed && !f.attribute(name)) refuse(std::string(name) + " attribute is empty. State for file");
                if (failed) break;
                file.path = Path(f.attribute("path").value());
                file.attr = f.attribute("attr").value();
                file.need_delete = f.attribute("need_delete").as_bool();
                file.is_completed = f.attribute("is_completed").as_bool();
                // A damaged state file must not aim a move or a deletion elsewhere.
                if (!IsInsideFolder(file.path, folders.installFolder))
                    refuse("path attribute is outside the install folder. State for file");
                else if (!file.need_delete && !IsInsideFolder(file.temp_name, folders.downloadFolder))
                    refuse("temp_name attribute is outside the download folder. State for file");
                if (failed) break;
                item.files.push_back(std::move(file));
            }
        }
        // Added even if a file was refused, since the clear just below empties the whole queue in
        // that case.
        m_Items.push_back(std::move(item));
        if (failed) {
            m_Items.clear();
            return;
        }
    }
}

void ItemInstaller::Post(int code, const std::string& version, const std::string& itemId, const std::string& attribute) {
    EventInfo event;
    event.code = code;
    event.contentVersion = version;
    event.itemId = itemId;
    event.attribute = attribute;
    m_Owner.PostEvent(event);
}

}  // namespace downloadmgr
