// Store items and their saved files (byte-exact, hostile files, refused ids) and the
// purchase manager's catalogue and provider choice.
#include "src/game/store/adpurchase.h"
#include "src/game/store/purchasemanager.h"

#include "engine_log_capture.h"
#include "test_support.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <future>
#include <thread>

namespace {

// Checks store items through their save files in temporary folders, then the manager's catalogue
// and its choice of provider. The item tests build the expected bytes by hand with kMagic and
// Pair, so writing and reading are each held to the file format and not just to each other. The
// manager test takes one CPurchaseManager through its states in order: before Init, after a good
// Init, after refused ones, and with a provider the test registers. The initialiser below runs
// before any test body, so the private data folders are set by then.
[[maybe_unused]] const bool g_purchase_folders = (mwk_test::UsePrivateDataFolders(), true);

using purchase::Attributes;
using purchase::CPurchaseItem;

// One saved attribute: key then value, each as a 4-byte length, the bytes and a NUL. The length
// counts the NUL, so "price" becomes 06 00 00 00, five letters and 00, and Pair("x", "y") takes 12
// bytes.
std::string Pair(const std::string& key, const std::string& value) {
    auto text = [](const std::string& t) {
        std::string out;
        std::uint32_t n = static_cast<std::uint32_t>(t.size() + 1);
        // Shifting writes the low byte first whatever the byte order of the machine.
        for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>(n >> (8 * i)));
        return out + t + std::string(1, '\0');
    };
    return text(key) + text(value);
}

const std::string kMagic("SPM\x01", 4);

TEST(PurchaseItem, SavesTheByteExactFileWithItsSaveDate) {
    mwk_test::TempDir f;
    // The file takes its name from purchaseId ("p1"), not from the product id ("gems_1").
    CPurchaseItem item("gems_1", {{"price", "99"}, {"purchaseId", "p1"}});
    ASSERT_TRUE(item.Save(f.str()));
    // Save puts the date into the item itself; the test reads it back because it can't know the
    // time beforehand.
    std::string date = item.GetAttribute(purchase::SaveDate);
    ASSERT_NE(date.find(':'), std::string::npos);
    std::string bytes = f.read("p1.purchase_save");
    // Comparing the whole file also shows that nothing follows the last pair.
    EXPECT_EQ(bytes, kMagic + Pair("price", "99") + Pair("purchaseId", "p1") + Pair("saveDate", date));
    // Skips the four magic bytes to reach the first length: five letters of "price" plus the NUL
    // make 6.
    EXPECT_EQ(bytes.substr(4, 4), std::string("\x06\0\0\0", 4));
    struct stat st {};
    ASSERT_EQ(::stat((f / "p1.purchase_save").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u) << "a purchase token stays the user's";

    // With the file gone, a Save that wrote anything would bring it back. Changing an attribute
    // afterwards makes the item due for writing again.
    std::filesystem::remove(f / "p1.purchase_save");
    EXPECT_TRUE(item.Save(f.str())) << "nothing changed: no write";
    EXPECT_FALSE(std::filesystem::exists(f / "p1.purchase_save"));
    item.SetAttribute("price", "199");
    EXPECT_TRUE(item.Save(f.str()));
    EXPECT_NE(f.read("p1.purchase_save").find(Pair("price", "199")), std::string::npos);

    // The attributes are given out of order on purpose; the loop below expects them sorted in the
    // file.
    CPurchaseItem keys("k", {{"restored", ""}, {"adPurchaseType", "1"}, {"billingData", "t"}, {"currency", "EUR"},
                             {"isCurrency", "false"}, {"price", "1"}, {"purchaseId", "k"}, {"purchased", "true"},
                             {"recentlyValidated", ""}});
    ASSERT_TRUE(keys.Save(f.str()));
    std::string all = f.read("k.purchase_save");
    std::size_t last = 0;
    for (const char* key : {"adPurchaseType", "billingData", "currency", "isCurrency", "price", "purchaseId",
                            "purchased", "recentlyValidated", "restored", "saveDate"}) {
        // The NUL ends the search text, so a longer name that merely starts with the key can't
        // match. Order is by byte value: "purchaseId" comes before "purchased" because 'I' (0x49)
        // is less than 'd' (0x64).
        std::size_t at = all.find(std::string(key) + '\0');
        ASSERT_NE(at, std::string::npos) << key;
        EXPECT_GT(at, last) << key << " in byte order";
        last = at;
    }
    EXPECT_NE(all.find(Pair("restored", "")), std::string::npos) << "empty values are written";

    CPurchaseItem blocked("b", {{"purchaseId", "b"}});
    // The target folder doesn't exist, so the write fails. The date has been set in the item by
    // then, but the item doesn't count as saved.
    EXPECT_FALSE(blocked.Save((f / "no" / "such").string()));
    EXPECT_FALSE(blocked.GetAttribute("saveDate").empty());
    EXPECT_FALSE(blocked.IsSaved());
}

// Load merges pairs into the attributes the item already has and stops at the first pair it can't
// read, keeping those before it and still returning true. Only a missing file or a wrong magic
// gives false.
TEST(PurchaseItem, LoadsWhatItCanAndNeverMore) {
    mwk_test::TempDir f;
    std::string big(600, 'v');
    // The cut case keeps 9 of 12 bytes: the whole key and three bytes of the value's length, so
    // "x" is never set. In the NUL case the key is 8 bytes long but is taken up to its first NUL,
    // which leaves "x".
    struct Case {
        const char* name;
        std::string bytes;  // empty name: no file
        bool result;
        std::string price;  // after Load, from "old"
        std::string extra;  // the key "x"
    } cases[] = {
        {"no file", "", false, "old", ""},
        {"wrong magic", "SPM\x02" + Pair("price", "5"), false, "old", ""},
        {"two pairs", kMagic + Pair("price", "5") + Pair("x", "y"), true, "5", "y"},
        {"cut in a pair", kMagic + Pair("price", "5") + Pair("x", "y").substr(0, 9), true, "5", ""},
        {"a long value", kMagic + Pair("x", big), true, "old", big},
        {"zero length", kMagic + Pair("price", "5") + std::string(4, '\0') + "junk", true, "5", ""},
        {"length past the end", kMagic + Pair("price", "5") + std::string("\xff\xff\xff\x7f", 4) + "x", true, "5", ""},
        {"text with a NUL inside", kMagic + Pair(std::string("x\0hidden", 8), "a"), true, "old", "a"},
    };
    // The item starts with known values each time, so "old" in price means the file didn't supply
    // one, and "keep" shows that attributes absent from the file survive.
    for (const auto& c : cases) {
        std::filesystem::remove(f / "p.purchase_save");
        if (!c.bytes.empty()) f.write("p.purchase_save", c.bytes);
        CPurchaseItem item("p", {{"purchaseId", "p"}, {"price", "old"}, {"keep", "k"}});
        EXPECT_EQ(item.Load(f.str()), c.result) << c.name;
        EXPECT_EQ(item.GetAttribute("price"), c.price) << c.name;
        EXPECT_EQ(item.GetAttribute("x"), c.extra) << c.name;
        EXPECT_EQ(item.GetAttribute("keep"), "k") << c.name;
        EXPECT_FALSE(item.IsSaved()) << c.name << ": the saved flag is untouched";
    }

    CPurchaseItem saver("s", {{"purchaseId", "s"}, {"billingData", big}});
    ASSERT_TRUE(saver.Save(f.str()));
    CPurchaseItem reader("s", {{"purchaseId", "s"}});
    ASSERT_TRUE(reader.Load(f.str()));
    EXPECT_EQ(reader.GetAttribute("billingData"), big) << "a 600-byte token round-trips";
    EXPECT_TRUE(reader.Delete(f.str()));
    // A second Delete finds no file and reports false.
    EXPECT_FALSE(reader.Delete(f.str()));
}

TEST(PurchaseItem, LoadRefusesSpecialAndOversizedFilesWithoutWaitingAndKeepsAValidOneWhole) {
    mwk_test::TempDir f;
    const std::string path = (f / "p.purchase_save").string();
    // Magic, the key "x" and a value that brings the file to `size` bytes.
    auto fileOf = [](std::size_t size) {
        // Takes off everything but the value's text: magic 4, key length 4, "x" with its NUL 2,
        // value length 4, value's NUL 1. That is 15 bytes, so a 100-byte file needs an 85-byte
        // value.
        const std::size_t value = size - 4 - 4 - 2 - 4 - 1;
        return kMagic + Pair("x", std::string(value, 'v'));
    };
    // Checks the builder first; if its sum were off, the two bound cases would miss the bound.
    ASSERT_EQ(fileOf(purchase::kMaxSaveFileBytes).size(), purchase::kMaxSaveFileBytes);
    struct Case {
        const char* name;
        std::function<void()> lay;
        bool result;
        std::size_t value;  // the size of "x" after Load
        // Null means the log isn't checked for that case.
        const char* logged;
    } cases[] = {
        {"a FIFO", [&] { ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0); }, false, 0, "is not a regular file"},
        {"a folder", [&] { std::filesystem::create_directory(path); }, false, 0, "GetLastError"},
        {"one byte over the bound", [&] { f.write("p.purchase_save", fileOf(purchase::kMaxSaveFileBytes + 1)); }, false,
         0, "is larger than 1048576 bytes"},
        {"at the bound", [&] { f.write("p.purchase_save", fileOf(purchase::kMaxSaveFileBytes)); }, true,
         purchase::kMaxSaveFileBytes - 15, nullptr},
    };
    for (const Case& c : cases) {
        // The previous case may have left a FIFO, a folder or a file under this name.
        std::filesystem::remove_all(path);
        c.lay();
        mwk_test::LogCapture log;
        CPurchaseItem item("p", {{"purchaseId", "p"}, {"price", "old"}});
        // Opening a FIFO for reading can block until a writer comes, so Load runs on its own
        // thread and the test can give up waiting.
        auto load = std::async(std::launch::async, [&] { return item.Load(f.str()); });
        if (load.wait_for(std::chrono::seconds(60)) != std::future_status::ready) {
            ADD_FAILURE() << c.name << ": Load waits";
            ::close(::open(path.c_str(), O_WRONLY | O_NONBLOCK));  // a waiting reader gets its end of file
        }
        EXPECT_EQ(load.get(), c.result) << c.name;
        EXPECT_EQ(item.GetAttribute("x").size(), c.value) << c.name;
        EXPECT_EQ(item.GetAttribute("price"), "old") << c.name;
        if (c.logged) {
            EXPECT_TRUE(log.contains(c.logged)) << c.name;
        }
    }
}

TEST(PurchaseItem, KeysIdsAndPaths) {
    mwk_test::TempDir f;
    CPurchaseItem item("p", {{"", "skipped"}, {"price", "3"}});
    EXPECT_EQ(item.GetAttribute(12), "") << "index 12 names the empty key";
    EXPECT_EQ(item.GetAttribute(purchase::Price), "3");
    EXPECT_EQ(item.GetAttributes().count(""), 0u);
    // Without a purchaseId the name before the extension is empty.
    EXPECT_EQ(item.GetFilePath("f"), "f/.purchase_save");

    f.write("outside.purchase_save", kMagic + Pair("price", "1"));
    // Both kinds of separator and a bare ".." are refused by Save, Load and Delete alike.
    for (const char* id : {"../outside", "a/b", "a\\b", ".."}) {
        CPurchaseItem hostile("h", {{"purchaseId", id}});
        EXPECT_FALSE(hostile.Save((f / "in").string())) << id;
        EXPECT_FALSE(hostile.Load((f / "in").string())) << id;
        EXPECT_FALSE(hostile.Delete((f / "in").string())) << id;
    }
    EXPECT_TRUE(std::filesystem::exists(f / "outside.purchase_save"));
}

// The manager receives the provider from a factory, so the recorded requests are static and the
// test can read them without a pointer to the object. They stay there until the process ends.
struct RecordingProvider : purchase::CPurchaseBase {
    static inline std::vector<std::list<Attributes>> details;
    bool Unnamed2(const Attributes&) override { return false; }
    void Buy(const Attributes&) override {}
    void Unnamed4(const Attributes&) override {}
    void Unnamed5(const Attributes&) override {}
    void Consume(const Attributes&) override {}
    void RequestDetails(const std::list<Attributes>& items) override { details.push_back(items); }
    void RequestDetails(const Attributes&) override {}
};

// Ignores each event; the test uses only the objects' addresses, to see which callback a provider
// holds.
struct NullCallback : purchase::IPurchaseCallback {
    void OnPurchased(purchase::PurchaseItemPtr) override {}
    void OnError(purchase::PurchaseItemPtr, purchase::PurchaseError) override {}
    void OnPurchaseOwned(purchase::PurchaseItemPtr) override {}
    void OnDetails(purchase::PurchaseItemPtr) override {}
};

TEST(PurchaseManager, ChoosesProvidersByNameAndKeepsTheCatalogue) {
    purchase::CPurchaseManager m;
    NullCallback cb, other;
    m.Buy("x");
    m.RequestDetails({"x"});
    m.Restore();
    EXPECT_EQ(m.GetProvider(), nullptr) << "nothing happens before Init";
    // The catalogue works without a provider.
    auto early = m.CreateItem("early", {{"purchaseId", "e"}});
    EXPECT_EQ(m.GetItem("early"), early);

    ASSERT_TRUE(m.Init(&cb, "f2p_ad_billing", "init"));
    auto* ad = dynamic_cast<purchase::CAdPurchase*>(m.GetProvider());
    ASSERT_NE(ad, nullptr);
    EXPECT_EQ(ad->GetCallback(), &cb);
    // An empty name and an unknown one are both refused, and the earlier callback stays too.
    EXPECT_FALSE(m.Init(&other, "", "x"));
    EXPECT_FALSE(m.Init(&other, "no_such_billing", "x"));
    EXPECT_EQ(m.GetProvider(), ad) << "a refused Init keeps the provider";
    EXPECT_EQ(ad->GetCallback(), &cb);

    auto first = m.CreateItem("b", {{"purchaseId", "shared"}});
    // The same product id again replaces the stored item.
    auto second = m.CreateItem("b", {{"purchaseId", "shared"}, {"price", "2"}});
    EXPECT_EQ(m.GetItem("b"), second);
    m.CreateItem("a", {{"purchaseId", "shared"}});
    m.CreateItem("c", {});
    // "b" was created before "a" and has the same purchaseId, so creation order doesn't decide.
    EXPECT_EQ(m.FindItemByPurchaseId("shared")->GetProductId(), "a") << "the smaller product id";
    // "c" has no purchaseId and is found by the empty one.
    EXPECT_EQ(m.FindItemByPurchaseId("")->GetProductId(), "c");
    // An unknown id gives an empty item, not null, and changes to it are lost.
    auto none = m.GetItem("unknown");
    EXPECT_TRUE(none->GetAttributes().empty());
    none->SetAttribute("price", "1");
    EXPECT_TRUE(m.GetItem("unknown")->GetAttributes().empty()) << "an unknown item is not stored";

    m.RegisterProvider("recording", [] { return std::make_unique<RecordingProvider>(); });
    ASSERT_TRUE(m.Init(&cb, "recording", ""));
    // The three ids reach the provider in one call, in the order asked.
    m.RequestDetails({"b", "unknown", "a"});
    ASSERT_EQ(RecordingProvider::details.size(), 1u);
    auto& list = RecordingProvider::details[0];
    ASSERT_EQ(list.size(), 3u);
    auto it = list.begin();
    EXPECT_EQ(it->at("price"), "2");
    EXPECT_TRUE((++it)->empty()) << "an unknown id sends an empty map";
    EXPECT_EQ((++it)->at("purchaseId"), "shared");
}

}  // namespace
