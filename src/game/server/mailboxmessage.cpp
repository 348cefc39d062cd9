/*
 * Turns one JSON entry of the news list into a MessageInfo, reading each member through a type
 * check so that a malformed entry gives defaults.
 */
#include "src/game/server/mailboxmessage.h"

namespace game {

namespace {

int I(const Json::Value& v, const char* key) { return v.isObject() && v[key].isInt() ? v[key].asInt() : 0; }
std::string S(const Json::Value& v, const char* key) {
    return v.isObject() && v[key].isString() ? v[key].asString() : std::string();
}

}  // namespace

MessageInfo ReadMailboxMessage(const Json::Value& e) {
    MessageInfo m;
    m.id = I(e, "id");
    m.type = I(e, "type");
    m.contentType = I(e, "content_type");
    m.senderId = S(e, "from_fid");
    m.text = S(e, "text");
    m.data = I(e, "data");
    m.created = I(e, "created");
    if (m.type == 3) {
        static const char* const news[] = {"NEWS1", "NEWS2", "NEWS3"};
        static const char* const ids[] = {"$562", "$563", "$564"};
        for (int i = 0; i < 3; ++i)
            if (m.text == news[i]) {
                m.text = ids[i];
                m.senderId = "fake_7";
            }
    }
    // A prefix test that must follow the news rewrite above, because that rewrite may have just
    // set a "fake_" sender.
    m.fake = m.senderId.rfind("fake_", 0) == 0;
    return m;
}

}  // namespace game
