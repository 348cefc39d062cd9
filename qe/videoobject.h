// A scene object that shows a video of the video factory in a placed rectangle. The video
// (one per asset id, shared, not owned) exists from Play until Stop, StopKeepingLoop or the
// end of a video that does not loop. Its scene starts it on opening when the play flag is
// set, and stops it on closing. Main thread only.
#pragma once

#include "qe/sceneobject.h"

namespace mwk::graphics {
class CVideo;
}

namespace qe {

// Where videos come from: the video factory of the resource manager, unless a test puts
// another source in place (null goes back to the factory).
using VideoSource = mwk::graphics::CVideo* (*)(const mwk::core::CFixedString88& id);
void SetVideoSource(VideoSource source);

class CVideoObject : public CSceneObject {
public:
    enum VideoFlag : std::uint16_t { VideoPlay = 2, VideoFlipH = 4, VideoFlipV = 8 };
    // The state flag that says the video was playing.
    static constexpr std::uint32_t kStatePlaying = 0x40000000u;

    explicit CVideoObject(CScene* scene);
    CVideoObject(const CVideoObject& other) = default;

    mwk::res::ResultCode GetAssetDependencies(std::list<Id>& ids, const Id& filter) override;
    // Advances the video; one that does not loop is forgotten at its end.
    void Update() override;
    // A rectangle test over the video's pixel size.
    bool HitTest(const CScenePoint& point) override;
    int GetType() const override { return TypeVideo; }
    CSceneObject* Clone() const override { return new CVideoObject(*this); }
    void SetPosition(float x, float y) override;
    mwk::misc::CPoint2f GetPosition() const override { return {m_X, m_Y}; }
    mwk::misc::CPoint2f GetSize() const override { return {m_Width, m_Height}; }
    void SetSize(float width, float height) override;
    float GetAngle() const override { return m_Angle; }
    void SetAngle(float angle) override { m_Angle = angle; }
    void SaveState(CSceneObjectState& state) override;
    bool LoadState(const CSceneObjectState& state) override;
    bool LoadResources() override { return true; }
    void UnloadResources() override {}
    void Render(mwk::graphics::CRenderer& renderer) override;

    void InitFromRecord(const unsigned char* record);

    // Starts the video of the record's video id from its beginning.
    void Play();
    void PlayIfFlagged();
    // Forgets the video; a looping one keeps its play flag, so it starts again at the next opening.
    void StopKeepingLoop();
    // Forgets the video and clears the play flag.
    void Stop();
    bool IsPlaying() const { return m_Video != nullptr; }
    bool IsLooping() const;
    // The video's duration in ms; 0 without a video.
    std::int64_t GetLength() const;

    std::uint16_t GetVideoFlags() const { return m_VideoFlags; }
    mwk::graphics::CVideo* GetVideo() const { return m_Video; }
    const mwk::misc::CColor& GetColor() const { return m_Color; }
    void SetColor(const mwk::misc::CColor& color) { m_Color = color; }

private:
    mwk::graphics::CVideo* m_Video = nullptr;
    std::uint16_t m_VideoFlags = 0;
    const unsigned char* m_Part = nullptr;  // the record's video part
    float m_X = 0.0f, m_Y = 0.0f;
    float m_Width = 0.0f, m_Height = 0.0f;
    float m_Angle = 0.0f;
    mwk::misc::CColor m_Color{255, 255, 255, 255};
};

}  // namespace qe
