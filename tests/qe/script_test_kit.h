// Pieces shared by the script tests: command trees and blocks described in code, and a
// level compiled from them by the real compilers (both images pass the real checks), built
// into a running level with its script. Objects are areas (a square at a given place), so
// scripts run without pictures.
#pragma once

#include "qe/imagecheck.h"
#include "qe/level.h"
#include "qe/levelcompiler.h"
#include "qe/levelscript.h"
#include "qe/scene.h"
#include "qe/scenescript.h"
#include "qe/scripts/blockbase.h"
#include "qe/scripts/scriptrecords.h"
#include "qe_test_kit.h"
#include "scene_test_kit.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace qe_test {

inline qe::CCommandDesc Cmd(const std::string& name, std::vector<std::string> args = {}) {
    qe::CCommandDesc c;
    c.kind = qe::CCommandDesc::EKind::kNamed;
    c.name = name;
    int i = 0;
    for (auto& a : args) c.arguments.push_back({"a" + std::to_string(i++), a});
    return c;
}
inline qe::CCommandDesc Seq(std::vector<qe::CCommandDesc> children) {
    qe::CCommandDesc c;
    c.kind = qe::CCommandDesc::EKind::kSequence;
    c.children = std::move(children);
    return c;
}
inline qe::CCommandDesc Par(std::vector<qe::CCommandDesc> children) {
    qe::CCommandDesc c;
    c.kind = qe::CCommandDesc::EKind::kParallel;
    c.children = std::move(children);
    return c;
}

// A square area of 10 x 10 at (x, y).
inline qe::CObjectDesc Square(const std::string& id, float x = 0, float y = 0) {
    return AreaDesc(id, {{x, y}, {x + 10, y}, {x + 10, y + 10}, {x, y + 10}});
}

inline qe::CBlockDesc Block(qe::EBlockKind kind, const std::string& id, std::uint64_t guid) {
    qe::CBlockDesc b;
    b.kind = kind;
    b.id = id;
    b.guid = guid;
    return b;
}

inline qe::CSceneDesc SceneDesc(const std::string& id, std::uint64_t guid, std::vector<qe::CObjectDesc> objects,
                               std::vector<qe::CBlockDesc> blocks = {}) {
    qe::CSceneDesc s;
    s.id = id;
    s.guid = guid;
    s.width = 64;
    s.height = 48;
    s.objects = std::move(objects);
    for (auto& b : blocks) s.blocks[static_cast<std::size_t>(b.kind)].push_back(std::move(b));
    return s;
}

// Both images of a level description, and the level built from them with its script.
class ScriptLevel {
public:
    explicit ScriptLevel(std::vector<qe::CSceneDesc> scenes, bool withScript = true) {
        m_Desc.id = "lvl";
        m_Desc.scenes = std::move(scenes);
        if (!m_Desc.scenes.empty()) m_Desc.scenes[0].flags = 1;
        EXPECT_TRUE(qe::CompileLevelImage(m_Desc, m_Level));
        EXPECT_TRUE(qe::CheckLevelImage(m_Level.data(), m_Level.size()));
        EXPECT_TRUE(qe::CompileScriptImage(m_Desc, m_Script));
        EXPECT_TRUE(qe::CheckScriptImage(m_Script.data(), m_Script.size()));
        level = std::make_unique<qe::CLevel>(&owner);
        level->Init(m_Level.data() + 8, nullptr, &owner, nullptr);
        if (withScript)
            level->SetScript(std::make_unique<qe::scripts::CLevelScript>(LevelScriptRecord(), level.get(), nullptr));
    }
    const unsigned char* LevelScriptRecord() const { return m_Script.data() + qe::records::kScriptImageRecords; }
    qe::CScene* Scene(const std::string& id) const { return level->FindScene(mwk::core::CFixedString88(id.c_str())); }
    qe::CSceneObject* Object(const std::string& id, const std::string& scene = "") const {
        qe::CScene* s = scene.empty() ? level->GetScene(0) : Scene(scene);
        return s ? s->FindObject(mwk::core::CFixedString88(id.c_str())) : nullptr;
    }
    qe::scripts::CLevelScript* Script() const { return level->GetScript(); }
    // The block with that id in any scene, or null.
    template <class T = qe::scripts::CBlockBase>
    T* BlockById(const std::string& id) const {
        for (std::size_t s = 0; s < Script()->GetSceneScriptCount(); ++s) {
            const qe::scripts::CSceneScript* script = Script()->GetSceneScript(s);
            for (std::uint32_t i = 0; i < script->GetBlockCount(); ++i) {
                if (id == script->GetBlocks()[i]->GetId()) return dynamic_cast<T*>(script->GetBlocks()[i]);
            }
        }
        return nullptr;
    }
    // A tap on the object `id` of the scene `scene` (the first when empty) through the scene's script.
    bool Tap(const std::string& id, const std::string& tag = "", const std::string& scene = "") const {
        qe::CSceneObject* o = Object(id, scene);
        EXPECT_NE(o, nullptr) << id;
        return o && o->GetScene()->GetScript() && o->GetScene()->GetScript()->OnObjectTap(o, tag.c_str());
    }
    // Ticks the clock and updates the level's script.
    void Frame(std::uint32_t ms) const {
        Tick(ms);
        level->Update();
    }
    const std::vector<unsigned char>& ScriptImage() const { return m_Script; }

    CountingSaveOwner owner;
    std::unique_ptr<qe::CLevel> level;

private:
    qe::CLevelDesc m_Desc;
    std::vector<unsigned char> m_Level;
    std::vector<unsigned char> m_Script;
};

// Command records, compiled inside auto action blocks of a script image of their own; the
// records stay valid as long as this object.
class CommandRecords {
public:
    const unsigned char* Make(const qe::CCommandDesc& command) {
        qe::CLevelDesc desc;
        desc.id = "cmd";
        qe::CBlockDesc b = Block(qe::EBlockKind::kAutoAction, "holder", 1);
        b.commands = command;
        desc.scenes.push_back(SceneDesc("s", 1, {}, {b}));
        auto bytes = std::make_unique<std::vector<unsigned char>>();
        EXPECT_TRUE(qe::CompileScriptImage(desc, *bytes));
        EXPECT_TRUE(qe::CheckScriptImage(bytes->data(), bytes->size()));
        const unsigned char* scene = bytes->data() + 4 + qe::records::kLevelScriptFixed;
        const unsigned char* block = scene + qe::records::SceneScriptOffset(scene, qe::records::BlockAutoAction);
        m_Images.push_back(std::move(bytes));
        return block + qe::records::kAutoFixed;
    }

private:
    std::vector<std::unique_ptr<std::vector<unsigned char>>> m_Images;
};

}  // namespace qe_test
