// One store product as the purchase layer sees it: its product id and a bag of text
// attributes (kept in byte order of their keys), which it can write to and read from a
// ".purchase_save" file of its own. The catalogue's items are shared: the poller and restores
// write records into them while the details task writes prices and the main thread reads, so
// every access to an item's attributes takes the item's own lock.
//
// File: the bytes 'S' 'P' 'M' 1, then for every attribute in key order a 32-bit
// little-endian length (bytes + 1) and the key with a NUL, then the same for the value.
#pragma once

#include <cstddef>
#include <map>
#include <memory>
#include <mutex>
#include <string>

namespace purchase {

using Attributes = std::map<std::string, std::string>;

enum ItemAttribute {
    PurchaseId = 0,
    IsCurrency = 1,
    Price = 2,
    Currency = 3,
    Restored = 4,
    Purchased = 5,
    SaveDate = 6,
    RecentlyValidated = 7,
    BillingData = 8,
    Unnamed = 9,  // the empty key; every index above 8 names it too
};

// The record keys and values shared by the store code.
extern const char* const kAttributeKeys[10];
extern const char kTrue[];
extern const char kFalse[];
extern const char kSaveExtension[];  // ".purchase_save"

// A saved-purchase file above this size is refused unread: a real record is a few KiB.
constexpr std::size_t kMaxSaveFileBytes = 1u << 20;

// The one place the purchase layer writes its log lines (tag "purchase").
void LogLine(int level, const std::string& text);

class CPurchaseItem {
public:
    CPurchaseItem() = default;
    CPurchaseItem(std::string productId, const Attributes& attributes);
    virtual ~CPurchaseItem() = default;

    // Copies every entry with a non-empty key, replacing values; each one clears the saved flag.
    virtual void SetAttributes(const Attributes& attributes);
    // Writes the file unless it already holds the current attributes; "saveDate" is set first.
    virtual bool Save(const std::string& folder);
    // Reads the file's pairs over the attributes; false for no file or a wrong magic, and
    // false with a log line, reading nothing, for a file that is not a regular file (a FIFO
    // never blocks it) or is larger than kMaxSaveFileBytes.
    virtual bool Load(const std::string& folder);
    // Removes the file; true when it was removed.
    virtual bool Delete(const std::string& folder);

    void SetAttribute(const std::string& key, const std::string& value);
    std::string GetAttribute(int index) const;
    std::string GetAttribute(const std::string& key) const;
    std::string GetPurchaseId() const { return GetAttribute(PurchaseId); }
    // folder + "/" + purchase id + ".purchase_save" (".purchase_save" alone without an id).
    std::string GetFilePath(const std::string& folder) const;

    const std::string& GetProductId() const { return m_ProductId; }
    // A copy taken under the item's lock.
    Attributes GetAttributes() const;
    bool IsSaved() const;

private:
    // False (with a log line) for a purchase id that would leave the folder.
    bool SafeId(const char* operation) const;

    mutable std::recursive_mutex m_Lock;  // the attributes and the saved flag; Save holds it throughout
    Attributes m_Attributes;
    std::string m_ProductId;
    bool m_Saved = false;
};

using PurchaseItemPtr = std::shared_ptr<CPurchaseItem>;

}  // namespace purchase
