/*
 * Builds the scene scripts of a level from one binary record and joins their blocks into a single
 * network. The constructor wires the outputs and then lets groups and cycles collect members;
 * afterwards Update drives the scenes, and finished commands are counted down towards a save point
 * notice.
 */
#include "qe/levelscript.h"

#include "qe/level.h"
#include "qe/scene.h"
#include "qe/scenescript.h"
#include "qe/scripts/blockbase.h"
#include "qe/scripts/logicblocks.h"
#include "qe/scripts/scriptrecords.h"

namespace qe::scripts {

namespace rec = qe::records;

CLevelScript::CLevelScript(const unsigned char* record, CLevel* level, CSceneView* view)
    : m_Level(level), m_BlockCount(rec::U32(record + rec::kLevelScriptBlockCount)) {
    const std::uint32_t sceneCount = rec::U32(record + rec::kLevelScriptSceneCount);
    std::vector<CBlockBase*> all;
    all.reserve(m_BlockCount);
    const unsigned char* s = record + rec::kLevelScriptFixed;
    // Scene records vary in length, so the step reads the record's own size field; a skipped scene
    // still advances the pointer.
    for (std::uint32_t i = 0; i < sceneCount; ++i, s += rec::U32(s + rec::kSceneScriptSize)) {
        CScene* scene = level ? level->FindSceneByGuid(rec::U64(s + rec::kSceneScriptGuid)) : nullptr;
        if (!scene) continue;  // a script for no scene of the level gets no scene script
        m_Scenes.push_back(std::make_unique<CSceneScript>(s, scene, this, view));
        const CSceneScript& script = *m_Scenes.back();
        all.insert(all.end(), script.GetBlocks(), script.GetBlocks() + script.GetBlockCount());
    }
    // Every block tells the blocks that list it, across all scenes of the level.
    for (CBlockBase* source : all) {
        std::vector<CBlockBase*> outputs;
        for (CBlockBase* listener : all) {
            if (listener->UsesInput(source)) outputs.push_back(listener);
        }
        if (!outputs.empty()) source->SetOutputs(std::move(outputs));
    }
    // Has to follow the loading of all scenes and the wiring: members may belong to another scene,
    // and collecting can already call Block on them.
    for (CBlockBase* b : all) {
        if (auto* group = dynamic_cast<CGroupBlock*>(b)) group->CollectMembers(all.data(), all.size());
        else if (auto* cycle = dynamic_cast<CCycleBlock*>(b)) cycle->CollectMembers(all.data(), all.size());
    }
}

CLevelScript::~CLevelScript() = default;

void CLevelScript::Start() {
    if (m_Started) return;
    for (auto& s : m_Scenes) s->Start();
    m_Started = true;
}

void CLevelScript::Update() {
    Start();
    for (auto& s : m_Scenes) s->Update();
}

void CLevelScript::OnCommandFinished() {
    if (m_Running <= 0) return;
    // With two commands running, the first to end takes the count from 2 to 1 silently; the second
    // reaches 0 and notifies the level.
    if (--m_Running == 0 && m_Level) m_Level->NotifySavePoint();
}

}  // namespace qe::scripts
