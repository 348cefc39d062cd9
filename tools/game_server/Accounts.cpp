#include "Accounts.h"

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <sstream>

namespace game_server {

namespace {

long long Now() { return static_cast<long long>(std::time(nullptr)); }

Json::Value* FindAccount(Json::Value& root, int userId) {
    for (auto& a : root["accounts"])
        if (a["user_id"].asInt() == userId) return &a;
    return nullptr;
}

int Int(const Json::Value& v, const char* key) {
    const Json::Value& m = v.isObject() ? v[key] : Json::Value();
    if (m.isInt()) return m.asInt();
    if (m.isUInt()) return static_cast<int>(m.asUInt());
    if (m.isDouble()) return static_cast<int>(m.asDouble());
    if (m.isString()) return std::atoi(m.asCString());
    return 0;
}

Json::Value* FindById(Json::Value& list, const char* key, int id) {
    for (auto& e : list)
        if (Int(e, key) == id) return &e;
    return nullptr;
}

}  // namespace

Accounts::Accounts(std::filesystem::path file, Json::Value dicts, Json::Value messages)
    : m_file(std::move(file)), m_dicts(std::move(dicts)), m_messages(std::move(messages)) {
    if (!m_messages.isArray()) m_messages = Json::Value(Json::arrayValue);
    m_root["next_id"] = 1001;
    m_root["accounts"] = Json::Value(Json::arrayValue);
}

bool Accounts::Load(std::string& error) {
    std::lock_guard<std::mutex> lock(m_lock);
    if (m_file.empty() || !std::filesystem::exists(m_file)) return true;
    std::ifstream in(m_file, std::ios::binary);
    Json::CharReaderBuilder b;
    Json::Value root;
    std::string errs;
    if (!in || !Json::parseFromStream(b, in, &root, &errs) || !root.isObject() || !root["accounts"].isArray() ||
        !root["next_id"].isInt()) {
        error = "not an account file: " + m_file.string();
        return false;
    }
    m_root = root;
    return true;
}

bool Accounts::Save() {
    if (m_file.empty()) return true;
    Json::StreamWriterBuilder w;
    w["indentation"] = " ";
    std::filesystem::path tmp = m_file;
    tmp += ".tmp";
    {
        std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
        out << Json::writeString(w, m_root) << "\n";
        out.flush();
        if (!out) {
            std::fprintf(stderr, "game_server: cannot write %s\n", tmp.c_str());
            return false;
        }
    }
    std::error_code ec;
    std::filesystem::rename(tmp, m_file, ec);
    if (ec) std::fprintf(stderr, "game_server: cannot replace %s: %s\n", m_file.c_str(), ec.message().c_str());
    return !ec;
}

Json::Value Accounts::NewState(long long now) const {
    int lifeMax = 5;
    for (const auto& c : m_dicts["constants"])
        if (c["key"].asString() == "life_max" && c["value"].isIntegral()) lifeMax = c["value"].asInt();
    Json::Value s;
    Json::Value& cash = s["cash"];
    cash["time_last_life_create"] = Json::Int64(now);
    cash["life"] = lifeMax;
    for (const char* k : {"stars", "petcoins_game", "petcoins_money", "real_game", "real_money"}) cash[k] = 0;
    s["counts"]["failed_levels_count"] = 0;
    s["counts"]["session_number"] = 0;
    s["user"]["last_get_profile_time"] = Json::Int64(now);
    s["user"]["tutorial_step"] = "";
    s["actions"] = Json::Value(Json::arrayValue);
    for (const char* k : {"adv_show", "social_award_login", "social_award_like_group", "tournament_promo_show"})
        s["flags"][k] = 0;
    for (const char* k : {"missions", "quest", "quest_unlock", "awards", "tournament_roulette", "stickers_groups",
                          "stickers"})
        s[k] = Json::Value(Json::arrayValue);
    for (const char* k : {"pets", "outbuildings", "productions", "hunters", "transports"})
        s["purchased_items"][k] = Json::Value(Json::arrayValue);
    // Quests: those no other quest unlocks are open from the start.
    for (const auto& q : m_dicts["quests"]) {
        bool unlockedByAnother = false;
        for (const auto& other : m_dicts["quests"])
            for (const auto& u : other["quest_unlock"]) unlockedByAnother = unlockedByAnother || (u.isInt() && u.asInt() == Int(q, "id"));
        if (!unlockedByAnother) s["quest_unlock"].append(Int(q, "id"));
    }
    s["gift_info"]["count_life"] = 0;
    s["gift_info"]["count_petcoins"] = 0;
    s["gift_info"]["started"] = 0;
    s["daily_bonus"]["last_day"] = 0;
    // The next day begins a day after the account was made.
    s["daily_bonus"]["next_day"] = Json::Int64(now + 86400);
    s["daily_bonus"]["accepted"] = 0;
    return s;
}

int Accounts::Login(const std::string& type, const std::string& value, bool startsSession) {
    std::lock_guard<std::mutex> lock(m_lock);
    for (auto& a : m_root["accounts"]) {
        if (a["type"].asString() == type && a["value"].asString() == value) {
            if (startsSession) {
                Json::Value& counts = a["state"]["counts"];
                counts["session_number"] = Int(counts, "session_number") + 1;
                Save();
            }
            return a["user_id"].asInt();
        }
    }
    Json::Value a;
    a["type"] = type;
    a["value"] = value;
    a["user_id"] = m_root["next_id"].asInt();
    m_root["next_id"] = m_root["next_id"].asInt() + 1;
    a["state"] = NewState(Now());
    a["messages"] = m_messages;
    if (startsSession) a["state"]["counts"]["session_number"] = 1;
    m_root["accounts"].append(a);
    Save();
    return a["user_id"].asInt();
}

Json::Value Accounts::State(int userId) {
    std::lock_guard<std::mutex> lock(m_lock);
    Json::Value* a = FindAccount(m_root, userId);
    if (!a) return Json::Value();
    (*a)["state"]["user"]["last_get_profile_time"] = Json::Int64(Now());
    return (*a)["state"];
}

Json::Value Accounts::Messages(int userId) {
    std::lock_guard<std::mutex> lock(m_lock);
    Json::Value* a = FindAccount(m_root, userId);
    if (!a) return Json::Value(Json::arrayValue);
    if (!(*a)["messages"].isArray()) (*a)["messages"] = m_messages;
    return (*a)["messages"];
}

bool Accounts::EnteredTournament(int userId) {
    std::lock_guard<std::mutex> lock(m_lock);
    const Json::Value* a = FindAccount(m_root, userId);
    return a && (*a)["state"]["tournament_entered"].asBool();
}

Json::Value Accounts::ShownResults(int userId) {
    std::lock_guard<std::mutex> lock(m_lock);
    Json::Value* a = FindAccount(m_root, userId);
    if (!a || !(*a)["state"]["tournament_results_shown"].isArray()) return Json::Value(Json::arrayValue);
    return (*a)["state"]["tournament_results_shown"];
}

void Accounts::ApplyEvents(int userId, const Json::Value& list) {
    if (!list.isArray()) return;
    std::lock_guard<std::mutex> lock(m_lock);
    Json::Value* a = FindAccount(m_root, userId);
    if (!a) return;
    for (const auto& e : list) {
        if (!e.isObject()) continue;
        long long created = e["created"].isIntegral() ? e["created"].asInt64() : Now();
        if (Int(e, "cmd") == 117) {
            // Accepted messages leave the mailbox.
            if (!(*a)["messages"].isArray()) (*a)["messages"] = m_messages;
            Json::Value kept(Json::arrayValue);
            for (const auto& m : (*a)["messages"]) {
                bool accepted = false;
                for (const auto& id : e["data"]["ids"])
                    accepted = accepted || (id.isIntegral() && Int(m, "id") == id.asInt());
                if (!accepted) kept.append(m);
            }
            (*a)["messages"] = kept;
            continue;
        }
        ApplyEvent((*a)["state"], Int(e, "cmd"), created, e["data"]);
    }
    Save();
}

void Accounts::CompleteObjectTasks(Json::Value& state, int mission, int level) const {
    int object = 0;
    for (const auto& m : m_dicts["missions"])
        if (Int(m, "mission_id") == mission && Int(m, "level") == level) object = Int(m, "object_id");
    if (object == 0) return;
    for (auto& q : state["quest"]) {
        for (const auto& d : m_dicts["quests"]) {
            if (Int(d, "id") != Int(q, "quest_id")) continue;
            for (int t = 1; t <= 3; ++t) {
                const Json::Value& task = d["task_" + std::to_string(t)];
                if (!task.isObject() || !task["type"].isString() || !task["data"].isString() || task["type"].asString() != "oc") continue;
                if (std::atoi(task["data"].asString().c_str()) == object) q["complete_task_" + std::to_string(t)] = 1;
            }
        }
    }
}

std::string Accounts::ShopListOf(int buildingType, int dictId) const {
    const Json::Value& shops = m_dicts["shops"];
    for (const char* list : {"productions", "outbuildings", "pets", "hunters", "transports"})
        for (const auto& item : shops[list])
            if (Int(item, "building_type") == buildingType && Int(item, "id") == dictId) return list;
    return {};
}

void Accounts::ApplyEvent(Json::Value& state, int cmd, long long created, const Json::Value& data) {
    Json::Value& cash = state["cash"];
    auto spend = [&cash](const char* game, const char* money, int amount) {
        int fromGame = std::min(amount, Int(cash, game));
        cash[game] = Int(cash, game) - fromGame;
        cash[money] = std::max(0, Int(cash, money) - (amount - fromGame));
    };
    switch (cmd) {
    // Stickers: 136 added, 137 seen, 138 a collection's award taken, 140 given to a friend.
    case 136:
        for (const auto& e : data["list"]) {
            Json::Value* s = FindById(state["stickers"], "sticker_id", Int(e, "sticker_id"));
            if (!s) {
                Json::Value n;
                n["sticker_id"] = Int(e, "sticker_id");
                n["count"] = 0;
                s = &state["stickers"].append(n);
            }
            (*s)["count"] = Int(*s, "count") + std::max(0, Int(e, "count"));
            (*s)["changed"] = 1;
        }
        break;
    case 137:
        for (const auto& id : data["list"])
            if (Json::Value* s = id.isInt() ? FindById(state["stickers"], "sticker_id", id.asInt()) : nullptr)
                (*s)["changed"] = 0;
        break;
    case 138: {
        Json::Value* g = FindById(state["stickers_groups"], "group_id", Int(data, "group_id"));
        if (!g) {
            Json::Value n;
            n["group_id"] = Int(data, "group_id");
            g = &state["stickers_groups"].append(n);
        }
        (*g)["flag"] = 1;
        break;
    }
    case 140:
        if (Json::Value* s = FindById(state["stickers"], "sticker_id", Int(data, "sticker_id")))
            (*s)["count"] = std::max(0, Int(*s, "count") - std::max(0, Int(data, "count")));
        break;
    case 110: {  // level finished: "level" 0 when lost
        int mission = Int(data, "mission_id"), level = Int(data, "level");
        cash["petcoins_game"] = Int(cash, "petcoins_game") + std::max(0, Int(data, "petcoins"));
        if (level <= 0) {
            cash["life"] = std::max(0, Int(cash, "life") - 1);
            state["counts"]["failed_levels_count"] = Int(state["counts"], "failed_levels_count") + 1;
            break;
        }
        state["counts"]["failed_levels_count"] = 0;
        Json::Value* m = FindById(state["missions"], "mission_id", mission);
        if (!m) {
            Json::Value n;
            n["mission_id"] = mission;
            n["level"] = 0;
            n["og_complete_l1"] = n["og_complete_l2"] = n["og_complete_l3"] = 0;
            m = &state["missions"].append(n);
        }
        if (level > Int(*m, "level")) {
            cash["stars"] = Int(cash, "stars") + (level - Int(*m, "level"));
            (*m)["level"] = level;
        }
        CompleteObjectTasks(state, mission, level);
        break;
    }
    case 113: {  // tutorial step reached
        std::string steps = state["user"]["tutorial_step"].asString();
        std::string step = std::to_string(Int(data, "tutorial_step"));
        std::stringstream ss(steps);
        std::string item;
        while (std::getline(ss, item, ','))
            if (item == step) return;
        state["user"]["tutorial_step"] = steps.empty() ? step : steps + "," + step;
        break;
    }
    case 105:    // shop purchase or upgrade started
    case 112: {  // upgrade finished
        std::string list = ShopListOf(Int(data, "building_type"), Int(data, "dict_id"));
        if (list.empty()) break;
        Json::Value& items = state["purchased_items"][list];
        Json::Value* item = FindById(items, "dict_id", Int(data, "dict_id"));
        if (cmd == 112) {
            if (item) (*item)["completed"] = 1;
            break;
        }
        if (!item) {
            Json::Value n;
            n["dict_id"] = Int(data, "dict_id");
            item = &items.append(n);
        }
        (*item)["level"] = Int(data, "level");
        (*item)["created"] = Json::Int64(created);
        (*item)["completed"] = 0;
        break;
    }
    case 109: {  // upgrade sped up: its start moves back by the time left, so it is complete
        std::string list = ShopListOf(Int(data, "building_type"), Int(data, "dict_id"));
        if (list.empty()) break;
        Json::Value* item = FindById(state["purchased_items"][list], "dict_id", Int(data, "dict_id"));
        if (!item || Int(*item, "completed") != 0) break;
        long long duration = 0;
        for (const auto& shop : m_dicts["shops"][list]) {
            if (Int(shop, "building_type") != Int(data, "building_type") || Int(shop, "id") != Int(data, "dict_id"))
                continue;
            for (const auto& level : shop["levels"])
                if (Int(level, "level") == Int(*item, "level")) duration = std::max(0, Int(level, "create_time"));
        }
        const long long start = (*item)["created"].isIntegral() ? (*item)["created"].asInt64() : created;
        (*item)["created"] = Json::Int64(std::min(start, created - duration));
        break;
    }
    case 114: spend("real_game", "real_money", std::max(0, Int(data, "real"))); break;
    case 123: spend("petcoins_game", "petcoins_money", std::max(0, Int(data, "keys"))); break;
    case 107: {  // quest started
        int id = Int(data, "quest_id");
        if (FindById(state["quest"], "quest_id", id)) break;
        Json::Value q;
        q["quest_id"] = id;
        q["show_quest"] = 0;
        q["created"] = Json::Int64(created);
        for (const char* k : {"complete_task_1", "show_task_1", "complete_task_2", "show_task_2",
                              "complete_task_3", "show_task_3"})
            q[k] = 0;
        state["quest"].append(q);
        break;
    }
    case 106: {  // quest completed: it leaves the running list and opens the quests it unlocks
        const int id = Int(data, "quest_id");
        Json::Value kept(Json::arrayValue);
        for (const auto& q : state["quest"])
            if (Int(q, "quest_id") != id) kept.append(q);
        state["quest"] = kept;
        Json::Value unlocked(Json::arrayValue);
        for (const auto& u : state["quest_unlock"])
            if (u.asInt() != id) unlocked.append(u);
        for (const auto& q : m_dicts["quests"])
            if (Int(q, "id") == id)
                for (const auto& u : q["quest_unlock"]) {
                    bool known = false;
                    for (const auto& k : unlocked) known = known || k.asInt() == u.asInt();
                    if (!known && u.isInt()) unlocked.append(u.asInt());
                }
        state["quest_unlock"] = unlocked;
        break;
    }
    case 118: {  // quest unlocked through a task
        int id = Int(data, "quest_id");
        bool known = false;
        for (const auto& q : state["quest_unlock"]) known = known || q.asInt() == id;
        if (!known) state["quest_unlock"].append(id);
        break;
    }
    case 121: {
        if (Json::Value* q = FindById(state["quest"], "quest_id", Int(data, "quest_id"))) (*q)["show_quest"] = 1;
        break;
    }
    case 120: {
        Json::Value* q = FindById(state["quest"], "quest_id", Int(data, "quest_id"));
        int task = Int(data, "task_id");
        if (q && task >= 1 && task <= 3) (*q)["show_task_" + std::to_string(task)] = 1;
        break;
    }
    case 122:
        state["flags"][Int(data, "type") == 1 ? "social_award_like_group" : "social_award_login"] = 1;
        break;
    case 124: state["daily_bonus"]["accepted"] = 1; break;
    // Tournament roulette: 128 a slot landed or upgraded ("pos" 1..3), 132 the slots emptied.
    case 128: {
        // A spin before a session: from now on the finished tournaments' results are this
        // player's to see.
        state["tournament_entered"] = 1;
        const int pos = Int(data, "pos");
        if (pos < 1 || pos > 3) break;
        Json::Value& slots = state["tournament_roulette"];
        Json::Value kept(Json::arrayValue);
        for (const auto& e : slots)
            if (Int(e, "pos") != pos) kept.append(e);
        Json::Value slot;
        slot["pos"] = pos;
        slot["dict_id"] = Int(data, "dict_id");
        slot["level"] = Int(data, "level");
        kept.append(slot);
        slots = kept;
        break;
    }
    case 132: state["tournament_roulette"] = Json::Value(Json::arrayValue); break;
    case 143: {  // a finished tournament's result shown ("best" or "total")
        const int history = Int(data, "tournament_history_id");
        const std::string type = data["type"].isString() ? data["type"].asString() : std::string();
        if (type != "best" && type != "total") break;
        Json::Value& shown = state["tournament_results_shown"];
        if (!shown.isArray()) shown = Json::Value(Json::arrayValue);
        bool known = false;
        for (const auto& e : shown) known = known || (Int(e, "th_id") == history && e["type"].asString() == type);
        if (known) break;
        Json::Value entry;
        entry["th_id"] = history;
        entry["type"] = type;
        shown.append(entry);
        break;
    }
    case 126: {
        int id = Int(data, "award_id");
        Json::Value* a = FindById(state["awards"], "award_id", id);
        if (!a) {
            Json::Value n;
            n["award_id"] = id;
            n["level"] = 0;
            n["count"] = 0;
            a = &state["awards"].append(n);
        }
        (*a)["level"] = std::min(3, Int(*a, "level") + 1);
        break;
    }
    default: break;  // accepted, nothing kept
    }
}

}  // namespace game_server
