// The level compiler's read side: a level file ("level.xml") and its scene files
// ("levels/<level id>/<scene id>.xml", read through the game file loader, packs first)
// turned into a parsed level that the image writer lays out.
//
// Everything goes through the settings tree, so a missing attribute reads as empty text
// and the attributes of one element come in ascending byte order of their names (command
// arguments rely on that). Any data error (a malformed number, a scene size out of range,
// a text longer than its fixed field, an unsafe id, a file over kMaxLevelXmlBytes, a
// missing scene file or element, a block that breaks the order rules) fails the whole
// level with one log line (tag "qe", level 3) naming the file, the element and the
// attribute; one bad level never affects another.
// Main thread only.
#pragma once

#include "engine/core/math.h"
#include "engine/core/settings.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace qe {

// Longest texts the fixed fields hold (their capacity minus the terminator).
constexpr std::size_t kMaxIdLength = 87;
constexpr std::size_t kMaxPackagesLength = 247;
// Largest level or scene file read (4 MiB), checked before it is parsed: the parse costs
// about twelve times the file's size in memory, and the object limit is only known after it.
constexpr std::uint32_t kMaxLevelXmlBytes = 4u << 20;
// Scene "size" (width height) and "work_area" (x y width height): whole numbers, sizes from 0
// and positions from -kMaxSceneExtent, up to kMaxSceneExtent. A missing attribute reads as zeros.
constexpr std::int32_t kMaxSceneExtent = 1000000;

// A guid text packed 6 bits per character, first character lowest: "/" 0, "0".."9" 1..10,
// "A".."Z" 11..36, "a".."z" 37..62, "+" 63, anything else 0. Only 11 characters count.
std::uint64_t PackGuid(std::string_view text);

// Object kinds as the compiled records number them; any other tag is kOther.
enum class EObjectKind : std::uint32_t { kOther = 0, kGroup = 1, kArea = 2, kImage = 3, kClip = 4, kVideo = 5 };

struct CKeyValueText {
    std::string key;
    std::string value;
};

struct CObjectDesc {
    EObjectKind kind = EObjectKind::kOther;
    std::string id;
    std::string ctype;
    std::uint32_t objectFlags = 0;
    std::uint64_t guid = 0;
    std::optional<std::string> label;  // ANSI code page bytes; absent differs from empty
    std::vector<CKeyValueText> properties;

    std::vector<CObjectDesc> children;  // group

    // Area: offset, size, angle and the outline points.
    mwk::misc::CPoint2f offset{0.0f, 0.0f};
    mwk::misc::CPoint2f size{0.0f, 0.0f};
    float angle = 0.0f;
    std::vector<mwk::misc::CPoint2f> points;

    // Image, clip and video (besides offset, size and angle above).
    std::string assetId;  // image_id, clip_id or video_id
    mwk::misc::CColor color;
    bool flipH = false;
    bool flipV = false;
    bool useAlpha = false;             // clip
    std::uint32_t animationFlags = 0;  // clip: bit 0 (missing = 1); video: bits 0 and 1 (missing = 0)
};

struct CCommandDesc {
    enum class EKind : std::uint32_t { kParallel = 0, kSequence = 1, kNamed = 2 };
    EKind kind = EKind::kNamed;
    std::string name;                     // named commands: the tag
    std::vector<CKeyValueText> arguments;  // named commands: attributes by name, then child elements
    std::vector<CCommandDesc> children;    // groups
};

// An alternative command container of an action or environment block (a `commands` element).
struct CAlternativeDesc {
    std::string activeObject;
    std::optional<CCommandDesc> command;
};

// Block kinds in the order of the compiled scene script.
enum class EBlockKind : std::uint32_t {
    kAction = 0,
    kEnvironment,
    kAutoAction,
    kScene,
    kMinigame,
    kSceneEvent,
    kGroup,
    kCycle,
    kOr,
    kExternalEvent,
};
constexpr std::size_t kBlockKindCount = 10;
// The element tag of each kind, in kind order.
const char* BlockTag(EBlockKind kind);

struct CBlockDesc {
    EBlockKind kind = EBlockKind::kAction;
    std::string id;
    std::uint64_t guid = 0;

    std::string object;        // action, environment, scene
    std::string activeObject;  // action
    std::string scene;         // scene
    std::string minigame;      // minigame
    bool ignoredByHint = false;  // action, minigame
    bool eventOpen = false;      // scene event: "open"

    std::vector<std::uint64_t> conditions;  // condition_inputs
    std::vector<std::uint64_t> unblocks;    // unblock_inputs
    std::vector<std::uint64_t> blocks;      // block_inputs
    std::vector<std::uint64_t> loops;       // loop_blocks (cycle)
    std::vector<std::uint64_t> inputs;      // inputs (or)
    std::vector<std::uint64_t> members;     // guids of the blocks in the columns (group, cycle)
    std::vector<CKeyValueText> arguments;   // minigame, external event

    std::optional<CCommandDesc> correct;    // action
    std::optional<CCommandDesc> incorrect;  // action
    std::optional<CCommandDesc> commands;   // auto action, minigame, scene event
    std::optional<CCommandDesc> preopen;    // scene
    std::optional<CCommandDesc> postopen;   // scene
    std::vector<CAlternativeDesc> alternatives;  // action, environment
};

struct CSceneDesc {
    std::string id;
    std::string packages;
    std::uint64_t guid = 0;
    std::uint32_t flags = 0;
    std::int32_t width = 0, height = 0;
    std::int32_t workX = 0, workY = 0, workWidth = 0, workHeight = 0;
    std::vector<CObjectDesc> objects;
    // The script's blocks, one list per kind in kind order, each in discovery order.
    std::array<std::vector<CBlockDesc>, kBlockKindCount> blocks;
};

struct CLevelDesc {
    std::string id;
    std::string packages;
    std::vector<CSceneDesc> scenes;
};

// Reads a level from the text of its level file; `levelPath` names it in log lines.
// Scene files are loaded through the game file loader. false (with a log line) on any
// data error; `out` is then unspecified.
bool ReadLevelXml(const char* text, std::uint32_t length, const std::string& levelPath, CLevelDesc& out);

// The pieces, for the compiler and for tests. Each answers false after logging.
bool ReadSceneElement(const mwk::core::CSettingsGroup& scene, const std::string& file, CSceneDesc& out);
bool ReadObjectElement(const mwk::core::CSettingsGroup& element, const std::string& file, CObjectDesc& out);
bool ReadCommandTree(const mwk::core::CSettingsGroup& element, const std::string& file, CCommandDesc& out);
bool ReadScripts(const mwk::core::CSettingsGroup& scripts, const std::string& file,
                 std::array<std::vector<CBlockDesc>, kBlockKindCount>& out);

}  // namespace qe
