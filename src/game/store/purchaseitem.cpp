/*
 * Holds one purchase as a product id and a map of text attributes, and keeps it in a small binary
 * file. The map and the saved mark are guarded by one recursive lock, because Save holds it while
 * calling the other methods that take it. File names come from the purchase id, so Save, Load and
 * Delete first check it with SafeId. The file is the magic bytes followed by key and value texts
 * in turn, written by PutText and read back by TakeText.
 */
#include "src/game/store/purchaseitem.h"

#include "src/game/base/readfile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <vector>

namespace purchase {

// GetAttribute and Save index this table with the attribute constants, so its order has to match
// theirs.
const char* const kAttributeKeys[10] = {"purchaseId", "isCurrency", "price",
                                        "currency",   "restored",   "purchased",
                                        "saveDate",   "recentlyValidated", "billingData",
                                        ""};
const char kTrue[] = "true";
const char kFalse[] = "false";
const char kSaveExtension[] = ".purchase_save";

namespace {

const unsigned char kMagic[4] = {'S', 'P', 'M', 1};

// The length is little-endian and includes the terminator: "id" becomes 3 0 0 0, the two letters
// and a zero, seven bytes in all.
void PutText(std::string& out, const std::string& text) {
    std::uint32_t n = static_cast<std::uint32_t>(text.size() + 1);
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>(n >> (8 * i) & 0xFF));
    out += text;
    out.push_back('\0');
}

// One length-prefixed text at `at`; false when the file ends first or the length is 0.
bool TakeText(const std::string& bytes, std::size_t& at, std::string& out) {
    if (bytes.size() - at < 4) return false;
    std::uint32_t n = 0;
    for (int i = 0; i < 4; ++i) n |= static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[at + i])) << (8 * i);
    at += 4;
    // Comparing with the bytes left, rather than adding to the position, cannot overflow. Zero is
    // refused because PutText counts the terminator and so writes at least 1.
    if (n == 0 || n > bytes.size() - at) return false;
    out.assign(bytes.data() + at, n);
    // Cuts the text at its first zero byte, which also drops the stored terminator.
    out.resize(out.find('\0') == std::string::npos ? out.size() : out.find('\0'));
    at += n;
    return true;
}

}  // namespace

CPurchaseItem::CPurchaseItem(std::string productId, const Attributes& attributes) : m_ProductId(std::move(productId)) {
    SetAttributes(attributes);
}

void CPurchaseItem::SetAttributes(const Attributes& attributes) {
    std::lock_guard<std::recursive_mutex> lock(m_Lock);
    for (const auto& [key, value] : attributes) {
        // An empty key is skipped here, and only a stored pair clears the saved mark.
        if (key.empty()) continue;
        m_Attributes[key] = value;
        m_Saved = false;
    }
}

void CPurchaseItem::SetAttribute(const std::string& key, const std::string& value) {
    std::lock_guard<std::recursive_mutex> lock(m_Lock);
    m_Attributes[key] = value;
    m_Saved = false;
}

std::string CPurchaseItem::GetAttribute(int index) const {
    // An index out of range reads the Unnamed entry instead of running past the table.
    if (index < 0 || index > Unnamed) index = Unnamed;
    return GetAttribute(std::string(kAttributeKeys[index]));
}

std::string CPurchaseItem::GetAttribute(const std::string& key) const {
    std::lock_guard<std::recursive_mutex> lock(m_Lock);
    auto it = m_Attributes.find(key);
    return it == m_Attributes.end() ? std::string() : it->second;
}

Attributes CPurchaseItem::GetAttributes() const {
    std::lock_guard<std::recursive_mutex> lock(m_Lock);
    return m_Attributes;
}

bool CPurchaseItem::IsSaved() const {
    std::lock_guard<std::recursive_mutex> lock(m_Lock);
    return m_Saved;
}

std::string CPurchaseItem::GetFilePath(const std::string& folder) const {
    return folder + "/" + GetPurchaseId() + kSaveExtension;
}

bool CPurchaseItem::SafeId(const char* operation) const {
    std::string id = GetPurchaseId();
    if (id.find('/') == std::string::npos && id.find('\\') == std::string::npos && id.find("..") == std::string::npos)
        return true;
    // The id is catalogue data; it never chooses the folder of a file.
    LogLine(3, std::string(operation) + ": refused a purchase id that names another folder");
    return false;
}

bool CPurchaseItem::Save(const std::string& folder) {
    // Held throughout, so a change made meanwhile is never marked saved.
    std::lock_guard<std::recursive_mutex> lock(m_Lock);
    // The mark does not remember a folder: an unchanged item that was saved once is not written
    // again, even to another one.
    if (m_Saved) return true;
    auto now = std::chrono::system_clock::now().time_since_epoch();
    long long ms = std::chrono::duration_cast<std::chrono::milliseconds>(now).count();
    // Seconds, a colon and the remaining milliseconds without padding: 1700000000005 ms gives
    // "1700000000:5". Setting it clears the saved mark, which is set again only after the rename.
    SetAttribute(kAttributeKeys[SaveDate], std::to_string(ms / 1000) + ":" + std::to_string(ms % 1000));
    if (!SafeId("Save")) return false;

    std::string bytes(reinterpret_cast<const char*>(kMagic), 4);
    for (const auto& [key, value] : GetAttributes()) {
        PutText(bytes, key);
        PutText(bytes, value);
    }
    // The file can hold a purchase token: user-only, written aside and renamed into place.
    std::string path = GetFilePath(folder), tmp = path + ".tmp";
    // O_NOFOLLOW makes the open fail if the temporary name is a symbolic link, and O_TRUNC clears
    // what an interrupted save left there.
    int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
        LogLine(3, "Save: cannot write " + path);
        return false;
    }
    bool ok = ::write(fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
    // The close comes first in the expression so that the descriptor is released even after a
    // short write.
    ok = ::close(fd) == 0 && ok;
    if (!ok || std::rename(tmp.c_str(), path.c_str()) != 0) {
        ::unlink(tmp.c_str());
        LogLine(3, "Save: cannot write " + path);
        return false;
    }
    m_Saved = true;
    return true;
}

// Merges into the item: attributes from the file replace those with the same key, and the others
// stay. The item needs its purchaseId beforehand, since that names the file.
bool CPurchaseItem::Load(const std::string& folder) {
    if (!SafeId("Load")) return false;
    std::string bytes;
    if (!game::ReadSmallFile(GetFilePath(folder), kMaxSaveFileBytes, bytes)) return false;
    if (bytes.size() < 4 || bytes.compare(0, 4, reinterpret_cast<const char*>(kMagic), 4) != 0) return false;
    std::size_t at = 4;
    std::string key, value;
    // Pairs are gathered here first, so the lock is not held during the file read and a file with
    // wrong magic changes nothing.
    Attributes read;
    while (at < bytes.size()) {
        if (!TakeText(bytes, at, key) || !TakeText(bytes, at, value)) break;  // a pair cut short is dropped
        read[key] = value;
    }
    std::lock_guard<std::recursive_mutex> lock(m_Lock);
    for (auto& [k, v] : read) m_Attributes[k] = std::move(v);
    return true;
}

// False also when there was no file to remove.
bool CPurchaseItem::Delete(const std::string& folder) {
    if (!SafeId("Delete")) return false;
    return std::remove(GetFilePath(folder).c_str()) == 0;
}

}  // namespace purchase
