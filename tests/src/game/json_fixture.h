// JSON for the game's tests: a fixture of tests/fixtures/game by name, or a text; a document
// that does not parse fails the test that asked for it.
#pragma once

#include "test_support.h"

#include <gtest/gtest.h>
#include <json/json.h>

#include <fstream>
#include <memory>
#include <string>

namespace game_test {

inline Json::Value Load(const std::string& name) {
    std::ifstream in(mwk_test::fixture("game/" + name));
    Json::Value v;
    Json::CharReaderBuilder b;
    std::string errs;
    EXPECT_TRUE(Json::parseFromStream(b, in, &v, &errs)) << name;
    return v;
}

inline Json::Value Parse(const std::string& text) {
    Json::Value v;
    Json::CharReaderBuilder b;
    std::unique_ptr<Json::CharReader> r(b.newCharReader());
    std::string errs;
    EXPECT_TRUE(r->parse(text.data(), text.data() + text.size(), &v, &errs)) << text;
    return v;
}

}  // namespace game_test
