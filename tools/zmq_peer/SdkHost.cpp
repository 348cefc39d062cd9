/*
 * Answers JSON calls the way a client SDK would, choosing the answer by the request's class and
 * method. Purchase records wait as JSON text in one queue, filled by QueuePurchase, Redeliver,
 * completed sales and the feed file, and an "Update" call empties it into its answer. A scenario,
 * if given, replaces parts of the plain billing answers and is parsed anew for each request. One
 * mutex covers the queue, the feed position, the order count and the avatar URL, and Reply holds
 * it while it builds the answer.
 */
#include "SdkHost.h"

#include <json/json.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <memory>
#include <random>

namespace zmq_peer {

namespace {

// A token no other host, in this process or another run, gives: the game server takes a
// purchase token once and keeps its accounts from one run to the next.
std::string NewToken() {
    // Drawn once per process: two 32-bit random numbers as 16 hex digits, which fit the buffer
    // with their NUL.
    static const std::string run = [] {
        std::random_device random;
        char text[24];
        std::snprintf(text, sizeof text, "%08x%08x", random(), random());
        return std::string(text);
    }();
    // Shared by every host in the process, so two hosts in one test can't give the same token.
    static std::atomic<unsigned> count{0};
    return "token-" + run + "-" + std::to_string(++count);
}

// The sample store's prices. Its products are the game's catalogue ids under the store's
// prefix ("dev.pasturo.diamonds_pack_3"); a gem pack costs more the more gems it holds (the
// shop lists the packs by size), a discounted pack about half. Anything else: 0.99.
std::string SamplePrice(const std::string& productId) {
    static const char* const kPacks[] = {"0.99", "1.99", "2.99", "4.99", "7.99", "9.99"};
    static const char* const kDiscounted[] = {"0.49", "0.99", "1.49", "2.49", "3.99", "4.99"};
    // Keeps what follows the last dot, or the whole id when it has none.
    const std::string name = productId.substr(productId.rfind('.') == std::string::npos ? 0 : productId.rfind('.') + 1);
    static const std::string pack = "diamonds_pack_";
    if (name.rfind(pack, 0) == 0 && name.size() > pack.size()) {
        // "diamonds_pack_3" gives n = 3 and an empty rest, so 2.99 USD; with "_discount" after it,
        // 1.49 USD. Only one digit is read: "diamonds_pack_12" leaves the rest "2" and falls
        // through to the default price.
        const int n = name[pack.size()] - '0';
        const std::string rest = name.substr(pack.size() + 1);
        if (n >= 1 && n <= 6 && rest.empty()) return std::string(kPacks[n - 1]) + " USD";
        if (n >= 1 && n <= 6 && rest == "_discount") return std::string(kDiscounted[n - 1]) + " USD";
    }
    return "0.99 USD";
}

bool Parse(const std::string& text, Json::Value& out) {
    Json::CharReaderBuilder b;
    std::unique_ptr<Json::CharReader> r(b.newCharReader());
    std::string errs;
    return r->parse(text.data(), text.data() + text.size(), &out, &errs);
}

}  // namespace

SdkHost::SdkHost(SdkOptions options) : m_options(std::move(options)) {}

// The text is not checked here. A record that does not parse is left out when "Update" builds its
// answer.
void SdkHost::QueuePurchase(const std::string& recordJson) {
    std::lock_guard<std::mutex> lock(m_lock);
    m_purchases.push_back(recordJson);
}

void SdkHost::SetAvatarUrl(const std::string& url) {
    std::lock_guard<std::mutex> lock(m_lock);
    m_options.avatarUrl = url;
}

void SdkHost::Redeliver() {
    std::lock_guard<std::mutex> lock(m_lock);
    // The record is queued word for word, with the same order id and purchase token, so the client
    // sees a true duplicate. Before the first delivery there is nothing to repeat.
    if (!m_lastDelivered.empty()) m_purchases.push_back(m_lastDelivered);
}

// Runs with m_lock already held by Reply. It must not lock by itself, because std::mutex is not
// recursive.
void SdkHost::ReadFeed() {
    if (m_options.purchaseFeed.empty()) return;
    // Binary mode keeps the line lengths equal to the bytes in the file, which the saved offset
    // depends on.
    std::ifstream in(m_options.purchaseFeed, std::ios::binary);
    if (!in) return;
    in.seekg(static_cast<std::streamoff>(m_feedOffset));
    std::string line;
    while (std::getline(in, line)) {
        // Reaching the end of the file means the line has no line feed yet. The offset stays
        // before it, so the next call reads it whole: from "abc\ndef" only "abc" is taken and the
        // offset becomes 4.
        if (in.eof()) break;  // a line still being written
        m_feedOffset += line.size() + 1;
        if (!line.empty()) m_purchases.push_back(line);
    }
}

std::string SdkHost::Reply(const std::string& request) {
    std::string text = request.substr(0, request.find('\0'));
    Json::Value req, reply, scenario;
    // A scenario that does not parse counts as none, which leads to the plain answers.
    if (!m_options.scenario.empty() && !Parse(m_options.scenario, scenario)) scenario = Json::Value();
    // Set before the request is parsed, so even an unreadable request gets an answer with a null
    // "return_value".
    reply["return_value"] = Json::Value();
    std::lock_guard<std::mutex> lock(m_lock);
    if (Parse(text, req) && req.isObject()) {
        const std::string cls = req["class"].asString(), method = req["method"].asString();
        const Json::Value& params = req["params"];
        Json::Value& rv = reply["return_value"];
        // Taking this reference creates the member as null. Every path that does not fill it has
        // to remove it again, or the answer would carry a null "return_params".
        Json::Value& rp = reply["return_params"];
        if (cls == "F2PClientSDKUserInfo") {
            // The user id, normally a number, becomes text and every other method gets the number
            // 7. "GetAvatar" is left to its own branch, where only the width changes type.
            if (m_options.wrongTypes && method != "GetAvatar") rv = method == "GetUserId" ? Json::Value("x") : Json::Value(7);
            else if (method == "IsAvailable") rv = m_options.available;
            else if (method == "GetUserId") rv = m_options.userId;
            else if (method == "GetFirstName") rv = m_options.firstName;
            else if (method == "GetLastName") rv = m_options.lastName;
            else if (method == "GetNickName") rv = m_options.nickName;
            else if (method == "GetBirthdayDate") rv = m_options.birthday;
            else if (method == "GetAvatar") {
                rv["width"] = m_options.wrongTypes ? Json::Value("wide") : Json::Value(180);
                rv["height"] = 180;
                rv["url"] = m_options.avatarUrl;
            } else std::fprintf(stderr, "zmq_peer: unknown call %s.%s\n", cls.c_str(), method.c_str());
            reply.removeMember("return_params");
        } else if (cls == "F2PClientSDKInAppBilling") {
            // The starting status for every billing method; the branches below may replace it.
            // "Update" answers 0 whatever billingStatus says.
            rv = m_options.wrongTypes ? Json::Value("x") : Json::Value(m_options.billingStatus);
            if (method == "Update") {
                ReadFeed();
                rp["purchaseData"] = Json::Value(Json::arrayValue);
                for (const auto& record : m_purchases) {
                    Json::Value r;
                    if (Parse(record, r)) rp["purchaseData"].append(r);
                    // Ends up as the last record of the batch, the one Redeliver repeats. An empty
                    // queue leaves the earlier one in place.
                    m_lastDelivered = record;
                }
                m_purchases.clear();
                rv = 0;
            } else if (method == "GetProductDetails" && scenario.isMember("products")) {
                rp["productsDetails"] = Json::Value(Json::arrayValue);
                for (const auto& id : params["products"]) {
                    const Json::Value& p = scenario["products"][id.asString()];
                    if (!p.isObject()) continue;  // a product the store does not know is left out
                    Json::Value d = p;
                    d["productId"] = id.asString();
                    rp["productsDetails"].append(d);
                }
            } else if (method == "GetProductDetails") {
                rp["productsDetails"] = Json::Value(Json::arrayValue);
                for (const auto& id : params["products"]) {
                    Json::Value d;
                    d["productId"] = id.asString();
                    d["type"] = params["type"].asString();
                    d["price"] = SamplePrice(id.asString());
                    d["title"] = id.asString();
                    d["description"] = "";
                    rp["productsDetails"].append(d);
                }
            } else if (method == "GetPurchases" && scenario.isMember("pages")) {
                // Pages are linked by "page<n>" tokens; an endless host answers the token it got.
                std::string token = params["continuationToken"].asString();
                // "page2" gives 2, while an empty token, as in a first request, or one with
                // another beginning gives page 0.
                unsigned n = token.rfind("page", 0) == 0 ? static_cast<unsigned>(std::atoi(token.c_str() + 4)) : 0;
                const Json::Value& pages = scenario["pages"];
                if (n >= pages.size() || pages[n]["fail"].asBool()) {
                    // Cut-off JSON stands for a failing page. This return skips the common ending
                    // of the function, so it adds the NUL itself.
                    std::string broken = "{broken";
                    if (m_options.trailingNul) broken.push_back('\0');
                    return broken;
                }
                rv = pages[n].isMember("status") ? pages[n]["status"] : Json::Value(0);
                rp["products"] = pages[n].isMember("products") ? pages[n]["products"] : Json::Value(Json::arrayValue);
                rp["purchaseData"] =
                    pages[n].isMember("purchaseData") ? pages[n]["purchaseData"] : Json::Value(Json::arrayValue);
                // With three pages the answers carry "page1", then "page2", then no token, which
                // ends the list. In the endless case the first request, having no token, still
                // gets "page1" if there is a second page.
                if (scenario["endless_token"].asBool() && !token.empty()) rp["continuationToken"] = token;
                else if (n + 1 < pages.size()) rp["continuationToken"] = "page" + std::to_string(n + 1);
            } else if (method == "GetPurchases") {
                rp["products"] = Json::Value(Json::arrayValue);
                rp["purchaseData"] = Json::Value(Json::arrayValue);
            } else if (method == "ConsumePurchase" && scenario.isMember("consume_status")) {
                rv = scenario["consume_status"];
            } else if (method == "SellProduct") {
                std::string product = params["product"].asString();
                // A status for this product wins over billingStatus. Any result other than the
                // integer 0 queues no record.
                if (scenario["sell_status"].isMember(product)) rv = scenario["sell_status"][product];
                // A sale completes at once: its record comes with the next "Update".
                if (rv.isInt() && rv.asInt() == 0) {
                    Json::Value r;
                    ++m_orders;
                    r["orderId"] = "local-" + std::to_string(m_orders);
                    r["productId"] = params["product"].asString();
                    // The wrong-type time is too large for 32 bits. With wrongTypes set the
                    // default status is text, so a sale gets this far only if the scenario gives
                    // the product status 0.
                    r["purchaseTime"] = m_options.wrongTypes ? Json::Value(Json::Int64(1700000000000)) :
                                                               Json::Value(static_cast<Json::UInt>(std::time(nullptr)));
                    r["purchaseState"] = 0;
                    r["developerPayLoad"] = params["developerPayLoad"].asString();
                    // A token fixed by the scenario is the same for each sale of that product;
                    // otherwise each sale gets a new one.
                    r["purchaseToken"] = scenario["tokens"].isMember(product) ? scenario["tokens"][product].asString() :
                                                                                NewToken();
                    Json::StreamWriterBuilder w;
                    w["indentation"] = "";
                    m_purchases.push_back(Json::writeString(w, r));
                }
            } else if (method != "ConsumePurchase") {
                std::fprintf(stderr, "zmq_peer: unknown call %s.%s\n", cls.c_str(), method.c_str());
                // Clears the billing status set above, so an unknown method answers null and can't
                // pass for a success.
                rv = Json::Value();
            }
            if (rp.isNull()) reply.removeMember("return_params");
        } else {
            std::fprintf(stderr, "zmq_peer: unknown call %s.%s\n", cls.c_str(), method.c_str());
            reply.removeMember("return_params");
        }
    } else {
        std::fprintf(stderr, "zmq_peer: a request that is not JSON\n");
    }
    Json::StreamWriterBuilder w;
    w["indentation"] = "";
    std::string out = Json::writeString(w, reply);
    // The NUL becomes part of the string's size, so it is sent along with the text.
    if (m_options.trailingNul) out.push_back('\0');
    return out;
}

}  // namespace zmq_peer
