// A scene object that plays an animation clip (owned, by value) loaded from the clip asset
// named in its record, placed by the record's colour, offset, size, angle and mirroring.
// It loads over several LoadResources calls (the clip, then its resources step by step),
// runs only while playing, and is hit-tested by its rectangle or, with use_alpha, by the
// opaque pixels of the clip's images. A clip restored as playing shows its end state.
// Main thread only.
#pragma once

#include "engine/misc/anim/clip.h"
#include "qe/sceneobject.h"

#include <memory>

namespace mwk::misc::anim {
class CClipPrefetcher;
}

namespace qe {

class CClipObject : public CSceneObject {
public:
    enum State : std::uint8_t { StatePixelHits = 1, StatePlaying = 2, StatePrepared = 4 };
    // The state flag that says the clip was playing.
    static constexpr std::uint32_t kStatePlaying = 0x40000000u;

    explicit CClipObject(CScene* scene);
    // Copies the clip, the state bits and the record part; no prefetcher.
    CClipObject(const CClipObject& other);
    ~CClipObject() override;

    // The clip's name, then the clip's own dependencies.
    mwk::res::ResultCode GetAssetDependencies(std::list<Id>& ids, const Id& filter) override;
    void Update() override;
    bool HitTest(const CScenePoint& point) override;
    int GetType() const override { return TypeClip; }
    CSceneObject* Clone() const override { return new CClipObject(*this); }
    void SetPosition(float x, float y) override { m_Clip.SetPosition({x, y}); }
    mwk::misc::CPoint2f GetPosition() const override { return m_Clip.GetPosition(); }
    // The clip's scale: its reference size is the natural size.
    mwk::misc::CPoint2f GetSize() const override { return m_Clip.GetScale(); }
    void SetSize(float width, float height) override { m_Clip.SetScale(width, height); }
    float GetAngle() const override { return m_Clip.GetAngle(); }
    void SetAngle(float angle) override { m_Clip.SetAngle(angle); }
    void SaveState(CSceneObjectState& state) override;
    bool LoadState(const CSceneObjectState& state) override;
    // First call: loads and places the clip; then one resource step per call. Hidden
    // objects fetch no resources.
    bool LoadResources() override;
    void UnloadResources() override;
    void Render(mwk::graphics::CRenderer& renderer) override;

    // The base part, the use_alpha and play bits and the record's clip part.
    void InitFromRecord(const unsigned char* record);

    // Restarts the clip from its beginning.
    void Play();
    void Stop();
    bool IsPlaying() const { return (m_State & StatePlaying) != 0; }
    std::uint8_t GetState() const { return m_State; }
    mwk::misc::anim::CClip& GetClip() { return m_Clip; }
    const mwk::misc::anim::CClip& GetClip() const { return m_Clip; }
    // The longest duration among the clip's top-level objects in ms; -1 without any.
    std::int32_t GetClipLength() const;

private:
    // Once per load: the first pose, or the end pose of a clip restored as playing, silently.
    void Prepare();

    mwk::misc::anim::CClip m_Clip;
    std::uint8_t m_State = 0;
    const unsigned char* m_Part = nullptr;  // the record's clip part
    std::unique_ptr<mwk::misc::anim::CClipPrefetcher> m_Prefetcher;
};

}  // namespace qe
