/*
 * Turns the JSON answer of the update service into a version and a link. The checks run from the
 * outside in: size, syntax and nesting, then members and their types. The first that fails puts
 * its expression into `why` for the caller's log and returns false.
 */
#include "updrift/UpdateReply.h"

#include <json/json.h>

#include <exception>
#include <memory>

namespace updrift {

bool ReadUpdateReply(std::string_view text, UpdateOffer& offer, std::string& why) {
    // Cleared first, so a refused reply leaves no values of an earlier one behind.
    offer = UpdateOffer();
    if (text.empty()) {
        why = "jsonReader.parse(resp, jsonRoot)";
        return false;
    }
    if (text.size() > kMaxUpdateReplyBytes) {
        why = "jsonReader.parse(resp, jsonRoot)";
        return false;
    }
    Json::Value root;
    try {
        Json::CharReaderBuilder builder;
        builder.settings_["collectComments"] = false;
        builder.settings_["stackLimit"] = kMaxUpdateReplyDepth;
        std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
        if (!reader->parse(text.data(), text.data() + text.size(), &root, nullptr)) {
            why = "jsonReader.parse(resp, jsonRoot)";
            return false;
        }
    } catch (const std::exception&) {
        // The reader throws past its stack limit.
        why = "jsonReader.parse(resp, jsonRoot)";
        return false;
    }
    if (!root.isObject() || !root.isMember("update")) {
        why = "jsonRoot.isMember(\\\"update\\\")";
        return false;
    }
    const Json::Value& update = root["update"];
    // isMember raises an error on a value that is neither object nor null, and no try block covers
    // this part, so the type is tested first.
    if (!update.isObject()) {
        why = "jsonRoot[\\\"update\\\"].isObject()";
        return false;
    }
    if (!update.isMember("version")) {
        why = "jsonRoot[\\\"update\\\"].isMember(\\\"version\\\")";
        return false;
    }
    if (!update.isMember("link")) {
        why = "jsonRoot[\\\"update\\\"].isMember(\\\"link\\\")";
        return false;
    }
    // asString would turn a number such as 7 into "7"; only real strings pass.
    if (!update["version"].isString() || !update["link"].isString()) {
        why = "jsonRoot[\\\"update\\\"][\\\"version\\\"].isString() && jsonRoot[\\\"update\\\"][\\\"link\\\"].isString()";
        return false;
    }
    offer.version = update["version"].asString();
    offer.link = update["link"].asString();
    return true;
}

}  // namespace updrift
