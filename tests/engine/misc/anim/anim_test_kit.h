// Shared pieces of the animation tests: clip XML compiled into a blob whose records the
// objects read, an object that records what its setters were given, a sound player that
// records the calls it gets, and a key-point callback that collects names.
#pragma once

#include "engine/misc/anim/clipblob.h"
#include "engine/misc/anim/clipobject.h"
#include "engine/misc/anim/clipsounds.h"
#include "engine/misc/anim/clipsxmlparser.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace anim_test {

using namespace mwk::misc;
using namespace mwk::misc::anim;

// A compiled clip; Record(i) is the i-th record of the blob.
class Blob {
public:
    explicit Blob(const std::string& body) {
        // The body is wrapped in a fixed 100 by 100 root, so a test writes only the records it
        // needs.
        const std::string xml = "<?xml version=\"1.0\"?>\n<Clip w=\"100\" h=\"100\">" + body + "</Clip>";
        unsigned char* blob = nullptr;
        // A constructor cannot use the ASSERT macros, so a failed compile is recorded here with
        // the XML and the test runs on. The compiled array comes back through blob and belongs to
        // m_Data from then on.
        EXPECT_TRUE(ClipsXmlParser::Compile(blob, xml.data(), static_cast<std::uint32_t>(xml.size()))) << xml;
        m_Data.reset(blob);
    }
    const unsigned char* Record(int index) const {
        // Each record starts with its own size in bytes, so adding that size steps to the next
        // one. The walk does not look for the terminator: index must be below the number of
        // records. The pointer is valid only while the Blob lives.
        std::size_t at = clipblob::kHeaderSize;
        for (int i = 0; i < index; ++i) at += clipblob::ReadU32(m_Data.get() + at);
        return m_Data.get() + at;
    }

private:
    std::unique_ptr<unsigned char[]> m_Data;
};

// Concrete object whose setters store plain fields, so a test can read back what an update
// computed. ResetQuad does nothing, which leaves the last quad given to SetQuad in place.
class RecObject : public CClipObject {
public:
    using CClipObject::CClipObject;
    void Render(mwk::graphics::CRenderer&) override {}
    CPoint2f GetPosition() const override { return pos; }
    void SetPosition(const CPoint2f& p) override { pos = p; }
    void SetQuad(const CPoint2f c[4]) override {
        for (int i = 0; i < 4; ++i) quad[i] = c[i];
    }
    void GetQuad(CPoint2f c[4]) const override {
        for (int i = 0; i < 4; ++i) c[i] = quad[i];
    }
    void ResetQuad() override {}
    void SetAngle(float a) override { angle = a; }
    float GetAngle() const override { return angle; }
    void SetColor(const CColor& c) override { color = c; }
    CColor GetColor() const override { return color; }
    void SetBlend(bool b) override { blend = b; }
    bool GetBlend() const override { return blend; }
    std::int32_t GetFlags() const override { return flags; }
    void SetFlags(std::int32_t f) override { flags = f; }
    std::int32_t GetFlags2() const override { return flags2; }
    void SetFlags2(std::int32_t f) override { flags2 = f; }
    const char* GetTypeName() const override { return "test"; }
    // The copy is allocated with new and returned raw, so the caller has to take ownership of it.
    CClipObject* Clone() const override { return new RecObject(*this); }

    CPoint2f pos;
    CPoint2f quad[4];
    float angle = 0;
    CColor color;
    bool blend = false;
    std::int32_t flags = 0, flags2 = 0;
};

class Names : public CKeyPointCallback {
public:
    // Names are appended in the order of the calls, repeats included.
    void OnKeyPoint(const mwk::core::CFixedString88& name) override { seen.push_back(name.Str()); }
    std::vector<std::string> seen;
};

// Records every call; sounds play until stopped or until `finished` says otherwise.
class FakePlayer : public IClipSoundPlayer {
public:
    // The player is registered for exactly its own lifetime. The destructor registers null, not
    // the player that was there before, so two of them must not overlap.
    FakePlayer() { SetClipSoundPlayer(this); }
    ~FakePlayer() override { SetClipSoundPlayer(nullptr); }

    float GetDuration(const mwk::core::CFixedString88& id) override {
        auto it = typeDuration.find(id.Str());
        return it == typeDuration.end() ? -1.0f : it->second;
    }
    // An unknown handle gives 0, as the map inserts a zero entry for it. Stop leaves the entry in
    // place, so a stopped sound still has its duration.
    float GetDurationOf(std::int32_t h) override { return instanceDuration[h]; }
    std::int32_t Play(const mwk::core::CFixedString88& id) override {
        played.push_back(id.Str());
        // The counter is raised before use, so the first handle is 1 and 0 is not given out for a
        // started sound.
        const std::int32_t h = ++lastHandle;
        // The duration is fixed when the sound starts; a later change to playDuration affects only
        // sounds started after it.
        instanceDuration[h] = playDuration.count(id.Str()) ? playDuration[id.Str()] : 1000.0f;
        playing.insert(h);
        return h;
    }
    void Stop(std::int32_t h, std::int32_t) override {
        // The call is recorded even when the handle is not playing; erasing an absent handle
        // changes nothing.
        stopped.push_back(h);
        playing.erase(h);
    }
    void Pause(std::int32_t h, bool p) override { paused.push_back({h, p}); }
    void Seek(std::int32_t h, float s) override { seeks.push_back({h, s}); }
    void SetVolume(std::int32_t h, float v, std::int32_t, std::int32_t) override { volumes.push_back({h, v}); }
    float GetTypeVolume(std::int32_t) override { return 70.0f; }
    // Time does not end a sound here. A test that needs one to have ended removes its handle from
    // playing.
    bool IsPlaying(std::int32_t h) override { return playing.count(h) != 0; }

    std::map<std::string, float> typeDuration;  // -1 when missing
    std::map<std::string, float> playDuration;  // of instances; 1,000 ms when missing
    std::map<std::int32_t, float> instanceDuration;
    std::set<std::int32_t> playing;
    std::vector<std::string> played;
    std::vector<std::int32_t> stopped;
    std::vector<std::pair<std::int32_t, bool>> paused;
    std::vector<std::pair<std::int32_t, float>> seeks;
    std::vector<std::pair<std::int32_t, float>> volumes;
    std::int32_t lastHandle = 0;
};

}  // namespace anim_test
