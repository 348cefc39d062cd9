/*
 * Turns a level file and the scene files it names into nested plain descriptions: level, scenes,
 * objects, blocks and command trees. ReadLevelXml is the entry: it checks and parses the level
 * text, gathers the scene ids, then loads each scene file and hands its scene element to
 * ReadSceneElement, which passes objects to ReadObjectElement and blocks to ReadScripts. Below
 * these, small readers fetch one attribute or list each, log a data error themselves and answer
 * false, and their callers pass that false straight up, so one error ends the whole read. The
 * readers share no changing state: what they produce goes out through their reference parameters.
 * Blocks refer to each other by packed guid; nothing here looks those guids up.
 */
#include "qe/levelxml.h"

#include "engine/core/gamefiles.h"
#include "engine/core/log.h"
#include "engine/core/textconv.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <unordered_set>

namespace qe {

using mwk::core::CSettingsGroup;
using mwk::core::CSettingsGroupPtr;

namespace {

// Indexed by the numeric value of EBlockKind, both in BlockTag and in ReadScripts, which casts the
// index back to a kind. The order must follow the enum exactly, or elements would be read with the
// rules of another kind.
const char* const kBlockTags[kBlockKindCount] = {
    "action_block", "environment_block", "auto_action_block", "scene_block", "minigame_block",
    "scene_event_block", "group", "cycle", "or_block", "external_event_block",
};

// One log line per data error: the file, the element and the attribute it concerns.
bool Fail(const std::string& file, const CSettingsGroup& element, const char* attribute, const std::string& what) {
    mwk::core::CLog::Instance()->LogMessage("qe", 3, "%s: element '%s', attribute '%s': %s", file,
                                            element.GetName().c_str(), attribute, what);
    // The constant false lets a caller log and leave in one statement, as in "return Fail(...)".
    return false;
}

// The limit counts bytes, since it tests the string's size, and it is inclusive: with kMaxIdLength
// a text of 87 bytes passes and one of 88 fails. The text is stored before the test, so after a
// failure the output holds the overlong text.
bool Text(const CSettingsGroup& g, const char* key, std::size_t maxLength, const std::string& file,
          std::string& out) {
    out = g.GetValue(key);
    if (out.size() > maxLength)
        return Fail(file, g, key, "text longer than " + std::to_string(maxLength) + " characters");
    return true;
}

// A decimal integer that fits 32 bits (signed or unsigned); empty text gives `fallback`.
bool Int(const CSettingsGroup& g, const char* key, const std::string& file, std::uint32_t fallback,
         std::uint32_t& out) {
    const std::string& text = g.GetValue(key);
    if (text.empty()) {
        out = fallback;
        return true;
    }
    const char* first = text.data();
    const char* last = first + text.size();
    // std::from_chars accepts a minus sign but no plus sign, so a leading plus is stepped over
    // here.
    if (*first == '+') ++first;
    std::int64_t v = 0;
    auto [end, ec] = std::from_chars(first, last, v);
    // Parsing into 64 bits lets one test cover both the signed and the unsigned 32-bit range: -1
    // and 4294967295 pass, 4294967296 fails. Comparing the end pointer refuses trailing
    // characters, so "12px" and "12 " fail too.
    if (first == last || ec != std::errc() || end != last || v < std::numeric_limits<std::int32_t>::min() ||
        v > std::numeric_limits<std::uint32_t>::max())
        return Fail(file, g, key, "malformed number '" + text + "'");
    // Negative values wrap modulo 2 to the 32nd, so "-1" and "4294967295" both store 4294967295
    // and a flags field can be written either way.
    out = static_cast<std::uint32_t>(v);
    return true;
}

// A float; empty text gives 0.
bool Float(const CSettingsGroup& g, const char* key, const std::string& file, float& out) {
    const std::string& text = g.GetValue(key);
    out = 0.0f;
    if (text.empty()) return true;
    char* end = nullptr;
    float v = std::strtof(text.c_str(), &end);
    // strtof stops at the first character it can't use, so the end must be the end of the text:
    // "1.5x" fails. It also understands "inf" and "nan" and turns an overflow into infinity; the
    // finite test refuses all of these.
    if (end != text.c_str() + text.size() || !std::isfinite(v))
        return Fail(file, g, key, "malformed number '" + text + "'");
    out = v;
    return true;
}

// `count` whole numbers separated by spaces, each in [min, kMaxSceneExtent]; `min` per number.
// Missing text gives zeros.
bool Extents(const CSettingsGroup& g, const char* key, const std::string& file, const std::int32_t* min,
             std::size_t count, std::int32_t* out) {
    const std::string& text = g.GetValue(key);
    // Zeroed first, so that a missing attribute leaves a defined result. A text made of spaces is
    // not empty, though, and fails below for want of a number.
    for (std::size_t i = 0; i < count; ++i) out[i] = 0;
    if (text.empty()) return true;
    const char* p = text.data();
    const char* last = p + text.size();
    auto space = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; };
    for (std::size_t i = 0; i < count; ++i) {
        while (p != last && space(*p)) ++p;
        std::int64_t v = 0;
        auto [end, ec] = std::from_chars(p, last, v);
        // Each number must end at a space or at the end of the text, so "10.5" fails at the dot.
        // Too few numbers also fail here: with "800" and a count of 2, the second round parses an
        // empty range and gets an error code. The range is tested while the value is still 64 bits
        // wide, which keeps the cast below from losing anything.
        if (ec != std::errc() || (end != last && !space(*end)) || v < min[i] || v > kMaxSceneExtent)
            return Fail(file, g, key,
                        "'" + text + "' is not " + std::to_string(count) + " whole numbers within the scene's range (" +
                            std::to_string(-kMaxSceneExtent) + " to " + std::to_string(kMaxSceneExtent) +
                            ", sizes from 0)");
        out[i] = static_cast<std::int32_t>(v);
        p = end;
    }
    while (p != last && space(*p)) ++p;
    // After the last expected number only spaces may remain: "800 600 " is accepted as a size,
    // "800 600 1" is not.
    if (p != last)
        return Fail(file, g, key, "'" + text + "' has more than " + std::to_string(count) + " numbers");
    return true;
}

// The limit is inclusive: a file of exactly 4194304 bytes passes. It logs for itself, so callers
// just return false without a second line.
bool FitsTheByteCap(const std::string& file, std::uint32_t length) {
    if (length <= kMaxLevelXmlBytes) return true;
    mwk::core::CLog::Instance()->LogMessage("qe", 3, "%s: the file is %u bytes, over the %u-byte limit of a level XML file",
                                            file, length, kMaxLevelXmlBytes);
    return false;
}

// The two dots are looked for anywhere in the id, not just as a whole path part, so an id such as
// "a..b" is refused as well. ReadLevelXml applies this to the level id and to each scene id before
// they are joined into a path.
bool HasUnsafePathPart(const std::string& id) {
    return id.find('/') != std::string::npos || id.find('\\') != std::string::npos ||
           id.find("..") != std::string::npos;
}

// Each child counts as a pair whatever its tag is, and pairs are appended in document order;
// duplicate keys are kept. Object properties are read separately, with a test on the tag.
bool ReadKeyValues(const CSettingsGroup& list, const std::string& file, std::vector<CKeyValueText>& out) {
    for (const CSettingsGroupPtr& child : list.GetChildren()) {
        CKeyValueText kv;
        if (!Text(*child, "key", kMaxIdLength, file, kv.key) || !Text(*child, "value", kMaxIdLength, file, kv.value))
            return false;
        out.push_back(std::move(kv));
    }
    return true;
}

// An input list: the guids of the children of the first element named `tag`.
void ReadGuidList(const CSettingsGroup& block, const char* tag, std::vector<std::uint64_t>& out) {
    CSettingsGroupPtr list = block.FindChild(tag);
    // A missing list is not an error; it leaves the output as it was, which is empty for a fresh
    // block. A child without a guid still takes a place in the list, as 0.
    if (!list) return;
    for (const CSettingsGroupPtr& child : list->GetChildren()) out.push_back(PackGuid(child->GetValue("guid")));
}

// A command container: its first child element is one command tree; none when empty.
bool ReadContainer(const CSettingsGroup& container, const std::string& file, std::optional<CCommandDesc>& out) {
    out.reset();
    CSettingsGroupPtr first = container.FindFirstChild();
    if (!first) return true;
    // Read into a local first, so the output stays empty when the tree fails. Child elements after
    // the first are ignored; several commands have to be wrapped in a parallel or sequence
    // element.
    CCommandDesc command;
    if (!ReadCommandTree(*first, file, command)) return false;
    out = std::move(command);
    return true;
}

// A missing container and an empty one give the same result: true with no command. Callers that
// need a command must test the optional themselves.
bool ReadNamedContainer(const CSettingsGroup& block, const char* tag, const std::string& file,
                        std::optional<CCommandDesc>& out) {
    out.reset();
    CSettingsGroupPtr container = block.FindChild(tag);
    return !container || ReadContainer(*container, file, out);
}

// A commands element without a command inside is still added, with its active object and an empty
// optional. It therefore counts as an alternative in the action block's order check.
bool ReadAlternatives(const CSettingsGroup& block, const std::string& file, std::vector<CAlternativeDesc>& out) {
    for (const CSettingsGroupPtr& child : block.GetChildren()) {
        if (!child->GetName().EqualsText("commands")) continue;
        CAlternativeDesc alt;
        if (!Text(*child, "active_object", kMaxIdLength, file, alt.activeObject)) return false;
        if (!ReadContainer(*child, file, alt.command)) return false;
        out.push_back(std::move(alt));
    }
    return true;
}

// Takes just the guids. The member blocks themselves are read by ReadScripts, which looks into the
// same column elements, so a member becomes a block of its own as well as an entry here.
void ReadMembers(const CSettingsGroup& block, std::vector<std::uint64_t>& out) {
    for (const CSettingsGroupPtr& column : block.GetChildren()) {
        if (!column->GetName().EqualsText("column")) continue;
        for (const CSettingsGroupPtr& member : column->GetChildren()) out.push_back(PackGuid(member->GetValue("guid")));
    }
}

// Expects a freshly constructed description, as ReadScripts passes it: the guid lists, arguments
// and alternatives are appended to, not cleared.
bool ReadBlock(const CSettingsGroup& e, EBlockKind kind, const std::string& file, CBlockDesc& b) {
    b.kind = kind;
    if (!Text(e, "id", kMaxIdLength, file, b.id)) return false;
    b.guid = PackGuid(e.GetValue("guid"));
    switch (kind) {
    case EBlockKind::kAction:
        if (!Text(e, "object", kMaxIdLength, file, b.object) ||
            !Text(e, "active_object", kMaxIdLength, file, b.activeObject))
            return false;
        b.ignoredByHint = e.GetBool("ignored_by_hint");
        ReadGuidList(e, "condition_inputs", b.conditions);
        ReadGuidList(e, "unblock_inputs", b.unblocks);
        if (!ReadNamedContainer(e, "correct_commands", file, b.correct) ||
            !ReadNamedContainer(e, "incorrect_commands", file, b.incorrect) || !ReadAlternatives(e, file, b.alternatives))
            return false;
        // The compiled record finds the incorrect commands behind the correct ones and the
        // alternatives behind both, so neither may stand without what comes before it.
        if (b.incorrect && !b.correct)
            return Fail(file, e, "incorrect_commands", "block '" + b.id + "' has incorrect commands but no correct commands");
        // An empty container counts as absent, so an action block with an alternative and an empty
        // incorrect_commands element fails here.
        if (!b.alternatives.empty() && (!b.correct || !b.incorrect))
            return Fail(file, e, "commands",
                        "block '" + b.id + "' has alternative commands without both correct and incorrect commands");
        return true;
    case EBlockKind::kEnvironment:
        if (!Text(e, "object", kMaxIdLength, file, b.object)) return false;
        ReadGuidList(e, "unblock_inputs", b.unblocks);
        ReadGuidList(e, "block_inputs", b.blocks);
        // The order rule of action blocks does not apply: an environment block has no correct or
        // incorrect commands for its alternatives to follow.
        return ReadAlternatives(e, file, b.alternatives);
    case EBlockKind::kAutoAction:
        ReadGuidList(e, "unblock_inputs", b.unblocks);
        if (!ReadNamedContainer(e, "commands", file, b.commands)) return false;
        // Auto action blocks are the one kind that must have a command. A minigame or scene event
        // block without one is accepted, with its optional left empty.
        if (!b.commands) return Fail(file, e, "commands", "auto action block '" + b.id + "' has no commands");
        return true;
    case EBlockKind::kScene:
        if (!Text(e, "object", kMaxIdLength, file, b.object) || !Text(e, "scene", kMaxIdLength, file, b.scene))
            return false;
        ReadGuidList(e, "unblock_inputs", b.unblocks);
        ReadGuidList(e, "block_inputs", b.blocks);
        return ReadNamedContainer(e, "preopen_commands", file, b.preopen) &&
               ReadNamedContainer(e, "postopen_commands", file, b.postopen);
    case EBlockKind::kMinigame: {
        if (!Text(e, "minigame", kMaxIdLength, file, b.minigame)) return false;
        b.ignoredByHint = e.GetBool("ignored_by_hint");
        CSettingsGroupPtr args = e.FindChild("arguments");
        if (args && !ReadKeyValues(*args, file, b.arguments)) return false;
        ReadGuidList(e, "condition_inputs", b.conditions);
        ReadGuidList(e, "unblock_inputs", b.unblocks);
        return ReadNamedContainer(e, "commands", file, b.commands);
    }
    case EBlockKind::kSceneEvent:
        // Only the exact text "open" sets the flag; a missing attribute or another word reads as
        // false without an error.
        b.eventOpen = e.GetValue("event") == "open";
        ReadGuidList(e, "unblock_inputs", b.unblocks);
        return ReadNamedContainer(e, "commands", file, b.commands);
    case EBlockKind::kGroup:
        ReadGuidList(e, "unblock_inputs", b.unblocks);
        ReadGuidList(e, "block_inputs", b.blocks);
        ReadMembers(e, b.members);
        return true;
    case EBlockKind::kCycle:
        ReadGuidList(e, "unblock_inputs", b.unblocks);
        ReadGuidList(e, "block_inputs", b.blocks);
        ReadGuidList(e, "loop_blocks", b.loops);
        ReadMembers(e, b.members);
        return true;
    case EBlockKind::kOr:
        ReadGuidList(e, "inputs", b.inputs);
        return true;
    case EBlockKind::kExternalEvent: {
        CSettingsGroupPtr args = e.FindChild("arguments");
        if (args && !ReadKeyValues(*args, file, b.arguments)) return false;
        ReadGuidList(e, "unblock_inputs", b.unblocks);
        return true;
    }
    }
    return true;
}

// An unknown tag is no error. ReadObjectElement then keeps the attributes common to all kinds and
// the properties, and skips the rest.
EObjectKind KindOfTag(const mwk::core::CName& tag) {
    if (tag.EqualsText("group")) return EObjectKind::kGroup;
    if (tag.EqualsText("area")) return EObjectKind::kArea;
    if (tag.EqualsText("image")) return EObjectKind::kImage;
    if (tag.EqualsText("clip")) return EObjectKind::kClip;
    if (tag.EqualsText("video")) return EObjectKind::kVideo;
    return EObjectKind::kOther;
}

}  // namespace

const char* BlockTag(EBlockKind kind) {
    auto i = static_cast<std::size_t>(kind);
    // The bounds test covers values cast from outside the enum; these give an empty tag instead of
    // reading past the table.
    return i < kBlockKindCount ? kBlockTags[i] : "";
}

std::uint64_t PackGuid(std::string_view text) {
    std::uint64_t guid = 0;
    // Eleven characters of 6 bits make 66 bits, so the last one only partly fits and later ones
    // are ignored. Example: "A0" gives 11 for "A" plus 1 shifted left by 6 for "0", which is 75.
    for (std::size_t i = 0; i < text.size() && i < 11; ++i) {
        char c = text[i];
        std::uint64_t v = 0;
        // A slash, an unlisted character and a missing one all contribute 0, so "A" and "A/" pack
        // to the same guid, and an empty text packs to 0.
        if (c == '/') v = 0;
        else if (c >= '0' && c <= '9') v = static_cast<std::uint64_t>(c - '0' + 1);
        else if (c >= 'A' && c <= 'Z') v = static_cast<std::uint64_t>(c - 'A' + 11);
        else if (c >= 'a' && c <= 'z') v = static_cast<std::uint64_t>(c - 'a' + 37);
        else if (c == '+') v = 63;
        guid |= v << (6 * i);  // the 11th character keeps its low 4 bits
    }
    return guid;
}

bool ReadCommandTree(const CSettingsGroup& e, const std::string& file, CCommandDesc& out) {
    out = CCommandDesc();
    if (e.GetName().EqualsText("parallel") || e.GetName().EqualsText("sequence")) {
        out.kind = e.GetName().EqualsText("parallel") ? CCommandDesc::EKind::kParallel : CCommandDesc::EKind::kSequence;
        for (const CSettingsGroupPtr& child : e.GetChildren()) {
            out.children.emplace_back();
            // The child is filled in place. The recursion grows only that child's own list, so the
            // reference to the last element stays valid until the next round adds one.
            if (!ReadCommandTree(*child, file, out.children.back())) return false;
        }
        return true;
    }
    // Every tag other than parallel and sequence becomes a named command; whether a command of
    // that name exists is not checked here.
    out.kind = CCommandDesc::EKind::kNamed;
    out.name = e.GetName().Str();
    // The attributes in the tree's order (ascending by name), then one per child element:
    // that child's first attribute in the same order.
    for (std::uint32_t i = 0; i < e.GetValueCount(); ++i) {
        CKeyValueText arg{e.GetKeyAt(i).Str(), {}};
        if (!Text(e, arg.key.c_str(), kMaxIdLength, file, arg.value)) return false;
        out.arguments.push_back(std::move(arg));
    }
    for (const CSettingsGroupPtr& child : e.GetChildren()) {
        CKeyValueText arg;
        // A child without attributes still adds an argument, with empty key and value, so that
        // later arguments keep their positions. Example: a command with attributes b and a and one
        // child whose first attribute is k yields a, b, k.
        if (child->GetValueCount() > 0) {
            arg.key = child->GetKeyAt(0).Str();
            if (!Text(*child, arg.key.c_str(), kMaxIdLength, file, arg.value)) return false;
        }
        out.arguments.push_back(std::move(arg));
    }
    return true;
}

bool ReadObjectElement(const CSettingsGroup& e, const std::string& file, CObjectDesc& o) {
    o = CObjectDesc();
    o.kind = KindOfTag(e.GetName());
    if (!Text(e, "id", kMaxIdLength, file, o.id) || !Text(e, "ctype", kMaxIdLength, file, o.ctype) ||
        !Int(e, "object_flags", file, 0, o.objectFlags))
        return false;
    o.guid = PackGuid(e.GetValue("guid"));
    // Set only when the attribute exists, so that a label written as empty text stays distinct
    // from no label.
    if (e.HasValue("label")) o.label = mwk::core::Utf8ToAnsi(e.GetValue("label"));
    if (CSettingsGroupPtr props = e.FindChild("properties")) {
        for (const CSettingsGroupPtr& p : props->GetChildren()) {
            if (!p->GetName().EqualsText("property")) continue;
            CKeyValueText kv;
            if (!Text(*p, "key", kMaxIdLength, file, kv.key) || !Text(*p, "value", kMaxIdLength, file, kv.value))
                return false;
            o.properties.push_back(std::move(kv));
        }
    }
    switch (o.kind) {
    case EObjectKind::kOther:
        return true;
    case EObjectKind::kGroup:
        for (const CSettingsGroupPtr& child : e.GetChildren()) {
            // The properties element was handled above and must be skipped, or it would become a
            // child object of kind kOther. All other children are read as objects, nested groups
            // included.
            if (child->GetName().EqualsText("properties")) continue;
            o.children.emplace_back();
            if (!ReadObjectElement(*child, file, o.children.back())) return false;
        }
        return true;
    case EObjectKind::kArea:
        o.offset = e.GetPoint("offset");
        o.size = e.GetPoint("size");
        if (!Float(e, "angle", file, o.angle)) return false;
        for (const CSettingsGroupPtr& child : e.GetChildren()) {
            // Each remaining child is one outline point whatever its tag, in document order.
            if (child->GetName().EqualsText("properties")) continue;
            o.points.push_back(child->GetPoint("offset"));
        }
        return true;
    case EObjectKind::kImage:
    case EObjectKind::kClip:
    case EObjectKind::kVideo: {
        const char* assetKey = o.kind == EObjectKind::kImage ? "image_id"
                               : o.kind == EObjectKind::kClip ? "clip_id"
                                                              : "video_id";
        if (!Text(e, assetKey, kMaxIdLength, file, o.assetId) || !Float(e, "angle", file, o.angle)) return false;
        o.color = mwk::misc::CColor::Parse(e.GetValue("color"));
        o.offset = e.GetPoint("offset");
        o.size = e.GetPoint("size");
        o.flipH = e.GetBool("flip_h");
        o.flipV = e.GetBool("flip_v");
        if (o.kind == EObjectKind::kClip) {
            o.useAlpha = e.GetBool("use_alpha");
            if (!Int(e, "animation_flags", file, 1, o.animationFlags)) return false;
            // Extra bits are dropped, not reported: 3 becomes 1 and 2 becomes 0. A missing
            // attribute has already become 1 through the fallback.
            o.animationFlags &= 1u;
        } else if (o.kind == EObjectKind::kVideo) {
            if (!Int(e, "animation_flags", file, 0, o.animationFlags)) return false;
            // Keeps the two bits a video has, so 7 becomes 3; here a missing attribute gives 0.
            o.animationFlags &= 3u;
        }
        return true;
    }
    }
    return true;
}

bool ReadScripts(const CSettingsGroup& scripts, const std::string& file,
                 std::array<std::vector<CBlockDesc>, kBlockKindCount>& out) {
    // The tree is walked once per kind, which groups the result by kind while keeping document
    // order inside each list.
    for (std::size_t k = 0; k < kBlockKindCount; ++k) {
        out[k].clear();
        const char* tag = kBlockTags[k];
        // The description is added first and then filled in place, so a failed block remains in
        // the list; the false result tells the caller to discard everything.
        auto take = [&](const CSettingsGroup& element) {
            out[k].emplace_back();
            return ReadBlock(element, static_cast<EBlockKind>(k), file, out[k].back());
        };
        // Each direct child, then the children of its `column` children.
        for (const CSettingsGroupPtr& child : scripts.GetChildren()) {
            if (child->GetName().EqualsText(tag) && !take(*child)) return false;
            // The columns are searched in every direct child, whatever its own tag. A group with
            // one action block in a column thus gives one entry in the group list and one in the
            // action list.
            for (const CSettingsGroupPtr& column : child->GetChildren()) {
                if (!column->GetName().EqualsText("column")) continue;
                for (const CSettingsGroupPtr& inner : column->GetChildren()) {
                    if (inner->GetName().EqualsText(tag) && !take(*inner)) return false;
                }
            }
        }
    }
    return true;
}

bool ReadSceneElement(const CSettingsGroup& e, const std::string& file, CSceneDesc& s) {
    s = CSceneDesc();
    if (!Text(e, "id", kMaxIdLength, file, s.id) || !Text(e, "packages", kMaxPackagesLength, file, s.packages) ||
        !Int(e, "flags", file, 0, s.flags))
        return false;
    s.guid = PackGuid(e.GetValue("guid"));
    // Lower bounds per number: both sizes start at 0, while the first two numbers of the work area
    // are a position and may be negative.
    const std::int32_t sizeMin[] = {0, 0}, areaMin[] = {-kMaxSceneExtent, -kMaxSceneExtent, 0, 0};
    std::int32_t size[2], area[4];
    if (!Extents(e, "size", file, sizeMin, 2, size) || !Extents(e, "work_area", file, areaMin, 4, area)) return false;
    s.width = size[0];
    s.height = size[1];
    s.workX = area[0];
    s.workY = area[1];
    s.workWidth = area[2];
    s.workHeight = area[3];
    CSettingsGroupPtr objects = e.FindChild("objects");
    // Both the objects and the scripts element must be present, but either may be empty. They are
    // looked up before any object is read, so a missing one is reported first.
    if (!objects) return Fail(file, e, "objects", "scene '" + s.id + "' has no objects element");
    CSettingsGroupPtr scripts = e.FindChild("scripts");
    if (!scripts) return Fail(file, e, "scripts", "scene '" + s.id + "' has no scripts element");
    for (const CSettingsGroupPtr& child : objects->GetChildren()) {
        s.objects.emplace_back();
        if (!ReadObjectElement(*child, file, s.objects.back())) return false;
    }
    return ReadScripts(*scripts, file, s.blocks);
}

bool ReadLevelXml(const char* text, std::uint32_t length, const std::string& levelPath, CLevelDesc& out) {
    out = CLevelDesc();
    // Tested before parsing, because the memory cost of a large file arises in the parse itself.
    if (!FitsTheByteCap(levelPath, length)) return false;
    CSettingsGroup root;
    if (!text || !root.LoadXmlFromMemory(text, length)) {
        mwk::core::CLog::Instance()->LogMessage("qe", 3, "%s: the level file does not parse", levelPath);
        return false;
    }
    CSettingsGroupPtr level = root.FindChild("level");
    if (!level) return Fail(levelPath, root, "", "no level element");
    if (!Text(*level, "id", kMaxIdLength, levelPath, out.id) ||
        !Text(*level, "packages", kMaxPackagesLength, levelPath, out.packages))
        return false;
    // The ids name a folder and a file below "levels": nothing may lead elsewhere.
    if (HasUnsafePathPart(out.id)) return Fail(levelPath, *level, "id", "unsafe level id '" + out.id + "'");

    std::vector<std::string> sceneIds;
    if (CSettingsGroupPtr scenes = level->FindChild("scenes")) {
        for (const CSettingsGroupPtr& child : scenes->GetChildren()) {
            if (child->GetName().EqualsText("scene")) {
                sceneIds.push_back(child->GetValue("id"));
                // Text is called here for its log line: it reads the same overlong attribute
                // again, reports it and returns false.
                if (sceneIds.back().size() > kMaxIdLength) return Text(*child, "id", kMaxIdLength, levelPath, sceneIds.back());
            } else if (child->GetName().EqualsText("group")) {
                // Groups are opened one level deep, and each element inside counts as a scene
                // whatever its tag. Ids are gathered in document order, which becomes the order of
                // the scenes in the result.
                for (const CSettingsGroupPtr& inner : child->GetChildren()) {
                    sceneIds.push_back(inner->GetValue("id"));
                    if (sceneIds.back().size() > kMaxIdLength)
                        return Text(*inner, "id", kMaxIdLength, levelPath, sceneIds.back());
                }
            }
        }
    }

    // Each scene is read, compiled and kept once: a level naming one many times would only
    // cost start-up time and memory.
    std::unordered_set<std::string> named;
    for (const std::string& sceneId : sceneIds)
        if (!named.insert(sceneId).second)
            return Fail(levelPath, *level, "id", "scene id '" + sceneId + "' is named more than once");

    for (const std::string& sceneId : sceneIds) {
        if (HasUnsafePathPart(sceneId)) return Fail(levelPath, *level, "id", "unsafe scene id '" + sceneId + "'");
        // Level id "a" and scene id "b" give "levels/a/b.xml"; the same name identifies the file
        // in the log lines of the readers below.
        std::string file = "levels/" + out.id + "/" + sceneId + ".xml";
        // Loaded (mapped, not yet read) through the game file loader, packs first, and
        // parsed only when it fits the cap.
        mwk::core::IGameFileLoader* loader = mwk::core::GetGameFileLoader();
        std::wstring widePath = mwk::core::Utf8ToWide(file);
        mwk::core::CFileData data;
        if (!loader->LoadFile(widePath, data)) {
            mwk::core::CLog::Instance()->LogMessage("qe", 3, "%s: scene file '%s' of level '%s' can not be read",
                                                    levelPath, file, out.id);
            return false;
        }
        CSettingsGroup doc;
        const bool fits = FitsTheByteCap(file, data.size);
        // The parse is skipped when the file is over the cap. Both outcomes are kept in variables
        // so that the file is released at one place before either is acted on.
        const bool parsed = fits && doc.LoadXmlFromMemory(static_cast<const char*>(data.data), data.size);
        // Released exactly once on success and on both failures. The tree is still used after
        // this, so it must not refer to the file's bytes.
        loader->FreeFile(data);
        // FitsTheByteCap has already logged, so returning separately here avoids a second line for
        // the same error.
        if (!fits) return false;
        if (!parsed) {
            mwk::core::CLog::Instance()->LogMessage("qe", 3, "%s: scene file '%s' of level '%s' can not be read",
                                                    levelPath, file, out.id);
            return false;
        }
        // The file name alone is not enough: the scene element inside must carry the same id, so a
        // copied file whose id was not changed fails.
        CSettingsGroupPtr scene = doc.FindChildWithValue("scene", "id", sceneId);
        if (!scene) {
            mwk::core::CLog::Instance()->LogMessage("qe", 3, "%s: element 'scene', attribute 'id': no scene element with id '%s'",
                                                    file, sceneId);
            return false;
        }
        out.scenes.emplace_back();
        if (!ReadSceneElement(*scene, file, out.scenes.back())) return false;
    }
    // A level without a scenes element, or with an empty one, also gets here and succeeds with no
    // scenes.
    return true;
}

}  // namespace qe
