/*
 * Sells packs by index. A purchase goes from Buy to the purchase manager, comes back through a
 * callback that queues a copy under m_CompletedLock, and is handled by a later Update. Update
 * swaps that list out and hands each item to Process, which writes the purchase to disk, queues
 * its pack for PopResult, credits it and then consumes it. The disk copy goes when the credit's
 * confirm handler calls ForgetPending; a copy still there at the next start is put back into the
 * same list by Init. Init also fills the catalogue and starts a delayed details request, which
 * Buy, GetPriceText and the destructor wait for.
 */
#include "src/game/store/inapppurchase.h"

#include "engine/core/gamedescription.h"
#include "engine/core/log.h"
#include "engine/core/settings.h"
#include "engine/core/textconv.h"
#include "engine/core/threadpool.h"
#include "engine/core/timesystem.h"
#include "src/game/base/readfile.h"

#include <cstdio>
#include <filesystem>
#include <system_error>
#include <utility>

namespace game {

// The order matters because Credit decides by index: 0 to 5 are the plain diamond packs, 6 to 11
// the same packs at a discount, 12 and 13 have an offer type each, and 14 to 21 share one. A new
// id must respect these ranges.
const char* const kPackProductIds[CInAppPurchaseWin::kPackCount] = {
    "diamonds_pack_1",          "diamonds_pack_2",          "diamonds_pack_3",          "diamonds_pack_4",
    "diamonds_pack_5",          "diamonds_pack_6",          "diamonds_pack_1_discount", "diamonds_pack_2_discount",
    "diamonds_pack_3_discount", "diamonds_pack_4_discount", "diamonds_pack_5_discount", "diamonds_pack_6_discount",
    "noob_pack",                "vip_pack",                 "corvalepack",              "tibranepack",
    "mossardpack",              "quellinpack",              "dravetpack",               "pellowpack",
    "sorvickpack",              "supervippack"};

const char* const CInAppPurchaseWin::kProvider = "f2p_ad_billing";
const char* const CInAppPurchaseWin::kCatalogue = "project/billing.xml";

// Holds the manager as a raw pointer, so the manager has to outlive the task. The ids are the
// task's own and do not depend on the front.
class CPurchaseInfoTask : public mwk::mt::CThreadPool::CTask {
public:
    CPurchaseInfoTask(purchase::CPurchaseManager* manager, std::list<std::string> ids, std::uint32_t delay)
        : m_Manager(manager), m_Ids(std::move(ids)), m_Delay(delay) {}
    bool Execute(mwk::mt::CThreadPool::CWorkerState&) override {
        mwk::mt::Sleep(m_Delay);
        m_Manager->RequestDetails(m_Ids);
        return false;
    }

private:
    purchase::CPurchaseManager* m_Manager;
    std::list<std::string> m_Ids;
    std::uint32_t m_Delay;
};

namespace {

constexpr std::size_t kMaxCatalogueBytes = 1u << 20;
// Kept purchases read at a start; the folder is ours, but a start never reads without bound.
constexpr int kMaxKeptPurchases = 256;

// A kept purchase's folder name: FNV-1a of its billing token, so that tokens of any text
// make plain names and two purchases of one product keep two folders.
std::string TokenFolderName(const std::string& token) {
    std::uint64_t h = 1469598103934665603ull;
    for (unsigned char c : token) {
        h ^= c;
        h *= 1099511628211ull;
    }
    // Sixteen zero-padded hex digits and the terminator: the name has a fixed length and no
    // character that means anything in a path.
    char text[17];
    std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(h));
    return text;
}

IPurchaseCredit* g_DefaultCredit = nullptr;
CInAppPurchase* g_Instance = nullptr;

}  // namespace

CInAppPurchase* CInAppPurchase::GetInstance() {
    if (!g_Instance) g_Instance = new CInAppPurchaseWin();
    return g_Instance;
}

CInAppPurchase* CInAppPurchase::GetExisting() { return g_Instance; }

// A front copies this pointer in its constructor, so it has to be set before GetInstance first
// creates one. A later change does not reach a front that already exists.
void SetDefaultPurchaseCredit(IPurchaseCredit* credit) { g_DefaultCredit = credit; }

CInAppPurchaseWin::CInAppPurchaseWin() : CInAppPurchaseWin(Parts()) {}

// The parts are filled in before Init runs, because Init already hands this front to the manager
// and looks for kept purchases. The confirm handler captures this, so Detach has to clear it
// before the front goes away.
CInAppPurchaseWin::CInAppPurchaseWin(Parts parts) : m_Parts(std::move(parts)) {
    if (!m_Parts.manager) m_Parts.manager = purchase::CPurchaseManager::GetInstance();
    if (!m_Parts.credit) m_Parts.credit = g_DefaultCredit;
    for (std::int32_t i = 0; i < kPackCount; ++i) m_PackNames[i] = kPackProductIds[i];
    Init(kProvider);
    if (m_Parts.credit)
        m_Parts.credit->SetConfirmHandler([this](const std::string& key) { ForgetPending(key); });
}

// After Release the first two calls find nothing left to do. A front that is not the shared one
// leaves g_Instance alone.
CInAppPurchaseWin::~CInAppPurchaseWin() {
    Detach();
    WaitForDetails();
    if (g_Instance == this) g_Instance = nullptr;
}

std::int32_t CInAppPurchaseWin::Now() const {
    if (m_Parts.clock) return m_Parts.clock();
    return mwk::core::CTimeSystem::Instance()->GetApplicationTime();
}

// Runs at construction and again through Reinitialize. The catalogue is read before
// RestorePending, which needs it to turn a purchase id back into a product id. Without a readable
// catalogue the id list stays empty, and the details task is queued all the same.
void CInAppPurchaseWin::Init(const std::string& provider) {
    purchase::CPurchaseManager* manager = m_Parts.manager;
    m_Detached = false;
    manager->Init(this, provider, std::string());

    std::list<std::string> ids;
    mwk::core::CSettingsGroup tree;
    const std::wstring path = m_Parts.catalogue.empty() ? std::wstring(L"project/billing.xml") : m_Parts.catalogue;
    const bool loaded = m_Parts.catalogue.empty() ? LoadSmallXmlGameFile(tree, path, kMaxCatalogueBytes)
                                                   : LoadSmallXmlFile(tree, path, kMaxCatalogueBytes);
    if (loaded) {
        mwk::core::CSettingsGroupPtr billing = tree.FindChild("billing");
        if (billing) {
            for (const auto& product : billing->GetChildren()) {
                const std::string id = product->GetString("id");
                mwk::core::CSettingsGroupPtr own = product->FindChild(provider.c_str());
                if (!own || id.empty()) continue;
                purchase::Attributes attributes{{"isCurrency", product->GetString("isCurrency")}};
                // The provider's values are written last, so an isCurrency key in its section
                // replaces the product's.
                for (std::uint32_t i = 0; i < own->GetValueCount(); ++i) {
                    const mwk::core::CName key = own->GetKeyAt(i);
                    attributes[key.Str()] = own->GetString(key.c_str());
                }
                ids.push_back(manager->CreateItem(id, attributes)->GetProductId());
            }
        }
    } else {
        purchase::LogLine(2, "InAppPurchase: no catalogue");
    }

    RestorePending();

    // A task from an earlier Init may still run: it must end before it is let go.
    WaitForDetails();
    m_DetailsTask = std::make_shared<CPurchaseInfoTask>(manager, std::move(ids), m_Parts.detailsDelay);
    mwk::mt::CThreadPool* pool = m_Parts.pool ? m_Parts.pool : mwk::mt::CThreadPool::Instance();
    // Without a started pool the id stays -1: no details are requested, and WaitForDetails returns
    // at once.
    m_DetailsTaskId = pool && pool->IsStarted() ? pool->Enqueue(m_DetailsTask) : -1;
    if (m_DetailsTaskId < 0) {
        purchase::LogLine(2, "InAppPurchase: the details task was not queued");
        m_DetailsTask.reset();
    }
}

// Blocks the caller until the task has ended, so a price asked for right after Init also sits
// through the task's initial sleep (300 ms by default). Clearing the id makes later calls return
// immediately.
void CInAppPurchaseWin::WaitForDetails() {
    if (m_DetailsTaskId < 0) return;
    mwk::mt::CThreadPool* pool = m_Parts.pool ? m_Parts.pool : mwk::mt::CThreadPool::Instance();
    if (pool) pool->WaitForTask(m_DetailsTaskId);
    m_DetailsTaskId = -1;
    m_DetailsTask.reset();
}

std::int32_t CInAppPurchaseWin::FindPack(const std::string& productId) const {
    for (const auto& [index, name] : m_PackNames)
        if (name == productId) return index;
    return -1;
}

// The wait lets the details request finish before price and currency are read. An index outside
// the pack table gets a bare 0.00 without waiting.
std::wstring CInAppPurchaseWin::GetPriceText(std::int32_t pack) {
    auto it = m_PackNames.find(pack);
    if (it == m_PackNames.end()) return L"0.00";
    WaitForDetails();
    purchase::PurchaseItemPtr item = m_Parts.manager->GetItem(it->second);
    const std::string text = item->GetAttribute(purchase::Price) + " " + item->GetAttribute(purchase::Currency);
    return mwk::core::Utf8ToWide(text);
}

bool CInAppPurchaseWin::Buy(std::int32_t pack) {
    auto it = m_PackNames.find(pack);
    if (it == m_PackNames.end()) return false;
    WaitForDetails();
    // Without a catalogue item (or its provider's purchase id) no sale can start, and no
    // answer would ever end one.
    if (m_Parts.manager->GetItem(it->second)->GetPurchaseId().empty()) {
        purchase::LogLine(2, "InAppPurchase: pack " + std::to_string(pack) + " has no catalogue item to buy");
        return false;
    }
    // OnError only ever raises this count, so comparing it before and after the call shows whether
    // an error came in between, even though Buy on the manager reports nothing here.
    const std::uint32_t errors = m_Errors.load();
    // Set before the call: OnError may run inside it, and setting the flag afterwards would leave
    // the front busy with a sale that has already failed.
    m_Busy = true;
    m_Parts.manager->Buy(it->second);
    // An error reported during the call (no transport, a refused sale) is no purchase under way.
    return m_Errors.load() == errors;
}

// Oldest first; -1 is never a pack index. A pack is listed as soon as Process handles it, without
// waiting for the server's confirmation.
std::int32_t CInAppPurchaseWin::PopResult() {
    if (m_Results.empty()) return -1;
    std::int32_t pack = m_Results.front();
    m_Results.pop_front();
    return pack;
}

// Called on provider threads. The copy keeps later changes to the provider's item away from the
// main thread, and it is made before locking so that the lock covers only the list.
void CInAppPurchaseWin::Queue(const purchase::PurchaseItemPtr& item) {
    if (!item) return;
    auto copy = std::make_shared<purchase::CPurchaseItem>(item->GetProductId(), item->GetAttributes());
    std::lock_guard<std::mutex> lock(m_CompletedLock);
    m_Completed.push_back(std::move(copy));
}

void CInAppPurchaseWin::OnError(purchase::PurchaseItemPtr, purchase::PurchaseError) {
    ++m_Errors;
    m_Busy = false;
}

void CInAppPurchaseWin::Update() {
    std::list<purchase::PurchaseItemPtr> completed;
    {
        std::lock_guard<std::mutex> lock(m_CompletedLock);
        // Swapping empties the shared list in one short step, so crediting and file work run
        // without the lock and provider threads can go on queueing.
        completed.swap(m_Completed);
    }
    if (!completed.empty()) {
        for (const auto& item : completed) Process(item);
        return;
    }
    const std::int32_t now = Now();
    // Reached only in a frame with nothing to process. After a restore at 10000 the next timed one
    // comes once the clock passes 310000, unless Process sets m_RestoreDue sooner.
    if (m_RestoreDue || now > m_NextRestoreTime) {
        m_RestoreDue = false;
        m_NextRestoreTime = now + kRestoreInterval;
        m_Parts.manager->Restore();
    }
}

void CInAppPurchaseWin::Process(const purchase::PurchaseItemPtr& item) {
    const std::string productId = item->GetProductId();
    const std::string billingData = item->GetAttribute("billingData");
    const std::int32_t pack = FindPack(productId);
    // A product outside the pack table is neither credited nor consumed here.
    if (pack < 0) return;
    if (billingData.empty()) {
        // Without a token there is nothing to credit or consume: a restore brings the full record.
        m_RestoreDue = true;
        return;
    }
    // The insert succeeds once per token and run. When a restore reports the same purchase again,
    // the credit is skipped and only the consume below is repeated.
    if (m_ProcessedBillingData.insert(billingData).second) {
        // Kept before the credit and the consume: a run killed before the server answers
        // credits it again at the next start.
        KeepPending(item, billingData);
        m_Results.push_back(pack);
        Credit(pack, billingData, productId);
        m_Busy = false;
    }
    m_Parts.manager->Consume(item);
}

// The key is the billing token, the same text ForgetPending later receives to find the kept
// folder. With no credit set the purchase is only logged; its kept folder, if one was written,
// stays for the next start.
void CInAppPurchaseWin::Credit(std::int32_t pack, const std::string& key, const std::string& productId) {
    IPurchaseCredit* credit = m_Parts.credit;
    if (!credit) {
        mwk::core::CLog::Instance()->LogMessage("purchase", 1, "no credit for pack %d: nothing credits purchases", pack);
        return;
    }
    // A plain pack and its discounted twin share one shop index and differ in the last argument:
    // pack 2 gives 8 with false, pack 8 gives 8 with true. Of the offers, 12 gives type 0, 13
    // gives 1, and 14 to 21 give 2.
    if (pack <= 5)
        credit->PurchaseReal(pack + 6, key, "", productId, false);
    else if (pack <= 11)
        credit->PurchaseReal(pack, key, "", productId, true);
    else
        credit->PurchaseRealForOffer(key, "", productId, pack == 12 ? 0 : pack == 13 ? 1 : 2);
}

std::string CInAppPurchaseWin::SavedFolder() const {
    if (!m_Parts.savedFolder.empty()) return mwk::core::WideToUtf8(m_Parts.savedFolder);
    if (!mwk::core::CGameDescription::Exists()) return {};
    const std::wstring& user = mwk::core::CGameDescription::GetInstance()->m_UserDataFolder;
    return user.empty() ? std::string() : mwk::core::WideToUtf8(user) + "/purchases";
}

// Process goes on to credit and consume whatever the result is; false only means that a later
// start cannot repeat the credit.
bool CInAppPurchaseWin::KeepPending(const purchase::PurchaseItemPtr& item, const std::string& billingData) {
    const std::string folder = SavedFolder();
    if (folder.empty()) return false;
    namespace fs = std::filesystem;
    std::error_code ec;
    const fs::path kept = fs::path(folder) / TokenFolderName(billingData);
    if (fs::is_directory(fs::symlink_status(kept, ec))) return true;  // kept by an earlier run
    const fs::path temp = kept.string() + ".tmp";
    fs::create_directories(folder, ec);
    // A leftover of the same name would make create_directory return false, and the purchase would
    // not be kept.
    fs::remove_all(temp, ec);
    // Saving works on a fresh item: Save writes nothing for one already marked saved, and it
    // stamps a save date that the caller's item does not need.
    purchase::CPurchaseItem copy(item->GetProductId(), item->GetAttributes());
    if (!fs::create_directory(temp, ec) || !copy.Save(temp.string())) {
        fs::remove_all(temp, ec);
        purchase::LogLine(2, "InAppPurchase: the purchase could not be kept until the server takes it");
        return false;
    }
    // Both names lie in the same folder, so the rename stays within one file system and the
    // purchase appears under its final name in one step.
    fs::rename(temp, kept, ec);
    if (ec) {
        fs::remove_all(temp, ec);
        purchase::LogLine(2, "InAppPurchase: the purchase could not be kept until the server takes it");
        return false;
    }
    return true;
}

// Only queues; crediting waits for Update. The folders stay in place until ForgetPending removes
// them, so a start that ends before the confirmation loses nothing, and KeepPending finds the
// folder already there.
void CInAppPurchaseWin::RestorePending() {
    const std::string folder = SavedFolder();
    if (folder.empty()) return;
    namespace fs = std::filesystem;
    std::error_code ec;
    if (!fs::is_directory(fs::symlink_status(folder, ec))) return;
    int seen = 0;
    std::list<purchase::PurchaseItemPtr> restored;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        const fs::path kept = it->path();
        // What a killed save left behind was never kept: the store still holds that purchase.
        if (kept.extension() == ".tmp") {
            fs::remove_all(kept, ec);
            continue;
        }
        // Only real directories are counted, not links to them. The 257th and later ones are
        // skipped but still counted, which triggers the message after the loop.
        if (!fs::is_directory(fs::symlink_status(kept, ec)) || ++seen > kMaxKeptPurchases) continue;
        std::string purchaseId;
        // The id is taken from the file name, because Load builds its path from the item's
        // purchaseId. A file "abc.purchase_save" gives "abc".
        for (fs::directory_iterator f(kept, ec), fend; !ec && f != fend; f.increment(ec))
            if (f->path().extension() == purchase::kSaveExtension) purchaseId = f->path().stem().string();
        purchase::CPurchaseItem item(std::string(), {{"purchaseId", purchaseId}});
        // The save holds attributes but no product id, so the catalogue has to supply it. A
        // purchase whose product has left the catalogue stays on disk.
        const std::string productId = m_Parts.manager->FindItemByPurchaseId(purchaseId)->GetProductId();
        if (purchaseId.empty() || !item.Load(kept.string()) || item.GetAttribute("billingData").empty() ||
            productId.empty()) {
            purchase::LogLine(2, "InAppPurchase: a kept purchase that cannot be read is left in " + kept.string());
            continue;
        }
        restored.push_back(std::make_shared<purchase::CPurchaseItem>(productId, item.GetAttributes()));
    }
    if (seen > kMaxKeptPurchases) purchase::LogLine(2, "InAppPurchase: more kept purchases than one start reads");
    if (restored.empty()) return;
    purchase::LogLine(2, "InAppPurchase: " + std::to_string(restored.size()) + " kept purchase(s) are credited again");
    // Taken only now, so that no provider thread waits while the folders are read.
    std::lock_guard<std::mutex> lock(m_CompletedLock);
    m_Completed.splice(m_Completed.end(), restored);
}

// Reaches the folder through the same hash as KeepPending. The token stays in
// m_ProcessedBillingData, so a later restore in this run does not credit it again.
void CInAppPurchaseWin::ForgetPending(const std::string& billingData) {
    const std::string folder = SavedFolder();
    if (folder.empty()) return;
    std::error_code ec;
    std::filesystem::remove_all(std::filesystem::path(folder) / TokenFolderName(billingData), ec);
}

void CInAppPurchaseWin::Detach() {
    if (m_Detached) return;
    m_Detached = true;
    if (m_Parts.credit) m_Parts.credit->SetConfirmHandler(nullptr);
    // Cleared only while it is still this front's, so a callback that someone else has installed
    // since then survives.
    if (purchase::CPurchaseBase* provider = m_Parts.manager->GetProvider())
        if (provider->GetCallback() == this) provider->SetCallback(nullptr);
}

// Deletes the front, so it must have been created with new, and no pointer to it may be used
// afterwards.
void CInAppPurchaseWin::Release() {
    Detach();
    WaitForDetails();
    delete this;
}

}  // namespace game
