// Read access to the records of a compiled script image (docs/formats.md, "Compiled
// levels"): level script, scene script, block and command records, in place. The image has
// passed the script image check before anything here reads it, so these readers trust
// offsets, sizes, counts and fixed strings. Any thread.
#pragma once

#include "qe/levelrecords.h"

#include <cstddef>
#include <cstdint>

namespace qe::records {

// Script image: u32 magic, then level script records.
constexpr std::size_t kScriptImageRecords = 4;

// Level script record.
constexpr std::size_t kLevelScriptId = 0;
constexpr std::size_t kLevelScriptSceneCount = 96;
constexpr std::size_t kLevelScriptBlockCount = 100;
constexpr std::size_t kLevelScriptSize = 104;
constexpr std::size_t kLevelScriptFixed = 108;

// Scene script record: the guid, then the count of each block kind and (for every kind
// but the first) the offset of its first block from the record start.
constexpr std::size_t kSceneScriptGuid = 0;
constexpr std::size_t kSceneScriptSize = 84;
constexpr std::size_t kSceneScriptFixed = 88;
constexpr std::size_t kBlockKinds = 10;
// Kinds in their stored order.
enum BlockKind : std::uint32_t {
    BlockAction = 0,
    BlockEnvironment,
    BlockAutoAction,
    BlockScene,
    BlockMinigame,
    BlockSceneEvent,
    BlockGroup,
    BlockCycle,
    BlockOr,
    BlockExternalEvent
};
inline std::uint32_t SceneScriptCount(const unsigned char* s, std::uint32_t kind) {
    return U32(s + (kind == 0 ? 8 : 4 + 8 * kind));
}
inline std::uint32_t SceneScriptOffset(const unsigned char* s, std::uint32_t kind) {
    return kind == 0 ? static_cast<std::uint32_t>(kSceneScriptFixed) : U32(s + 8 + 8 * kind);
}

// Common block header.
constexpr std::size_t kBlockSize = 0;
constexpr std::size_t kBlockGuid = 4;
constexpr std::size_t kBlockId = 12;
constexpr std::size_t kBlockHeader = 108;

// Action block.
constexpr std::size_t kActionObject = 108;
constexpr std::size_t kActionActiveObject = 204;
constexpr std::size_t kActionConditionCount = 300;
constexpr std::size_t kActionUnblockCount = 304;
constexpr std::size_t kActionFlags = 308;
constexpr std::size_t kActionAlternativeCount = 312;
constexpr std::size_t kActionFixed = 316;
enum ActionFlag : std::uint32_t { ActionHasCorrect = 1, ActionHasIncorrect = 2, ActionIgnoredByHint = 4 };
// Environment block.
constexpr std::size_t kEnvironmentObject = 108;
constexpr std::size_t kEnvironmentUnblockCount = 204;
constexpr std::size_t kEnvironmentBlockCount = 208;
constexpr std::size_t kEnvironmentAlternativeCount = 212;
constexpr std::size_t kEnvironmentFixed = 216;
// Auto action block.
constexpr std::size_t kAutoUnblockCount = 108;
constexpr std::size_t kAutoFlags = 112;
constexpr std::size_t kAutoFixed = 116;
// Scene block.
constexpr std::size_t kSceneBlockObject = 108;
constexpr std::size_t kSceneBlockScene = 204;
constexpr std::size_t kSceneBlockUnblockCount = 300;
constexpr std::size_t kSceneBlockFlags = 304;
constexpr std::size_t kSceneBlockBlockCount = 308;
constexpr std::size_t kSceneBlockPostOpenOffset = 312;
constexpr std::size_t kSceneBlockFixed = 316;
enum SceneBlockFlag : std::uint32_t { SceneHasPreOpen = 1, SceneHasPostOpen = 2 };
// Minigame block.
constexpr std::size_t kMinigameName = 108;
constexpr std::size_t kMinigameConditionCount = 204;
constexpr std::size_t kMinigameUnblockCount = 208;
constexpr std::size_t kMinigameCommandsOffset = 212;
constexpr std::size_t kMinigameArgumentCount = 216;
constexpr std::size_t kMinigameFlags = 220;
constexpr std::size_t kMinigameFixed = 224;
// Scene event block.
constexpr std::size_t kSceneEventUnblockCount = 204;
constexpr std::size_t kSceneEventFlags = 208;
constexpr std::size_t kSceneEventFixed = 212;
enum SceneEventFlag : std::uint32_t { SceneEventHasCommands = 1, SceneEventOpen = 2 };
// Group and cycle blocks.
constexpr std::size_t kGroupUnblockCount = 108;
constexpr std::size_t kGroupBlockCount = 112;
constexpr std::size_t kGroupMemberCount = 116;
constexpr std::size_t kGroupFixed = 120;
constexpr std::size_t kCycleLoopCount = 116;
constexpr std::size_t kCycleMemberCount = 120;
constexpr std::size_t kCycleFixed = 124;
// Or block.
constexpr std::size_t kOrInputCount = 108;
constexpr std::size_t kOrFixed = 112;
// External event block: two 16-bit counts.
constexpr std::size_t kExternalUnblockCount = 108;
constexpr std::size_t kExternalArgumentCount = 110;
constexpr std::size_t kExternalFixed = 112;

// An argument: str88 key, str88 value.
constexpr std::size_t kArgument = 192;
constexpr std::size_t kArgumentValue = 96;
constexpr std::size_t kGuid = 8;

// An alternative: str88 active_object, u32 size, u32 has_command, the command record.
constexpr std::size_t kAlternativeActiveObject = 0;
constexpr std::size_t kAlternativeSize = 96;
constexpr std::size_t kAlternativeHasCommand = 100;
constexpr std::size_t kAlternativeCommand = 104;

// Command record.
constexpr std::size_t kCommandSize = 0;
constexpr std::size_t kCommandKind = 4;
constexpr std::size_t kCommandChildCount = 8;
constexpr std::size_t kCommandChildren = 12;
constexpr std::size_t kCommandName = 8;
constexpr std::size_t kCommandArgumentCount = 104;
constexpr std::size_t kCommandArguments = 108;
constexpr std::size_t kNamedCommandMin = 300;  // the first argument slot is always there
enum CommandKind : std::uint32_t { CommandParallel = 0, CommandSequence = 1, CommandNamed = 2 };

inline std::uint16_t U16(const unsigned char* p) { return static_cast<std::uint16_t>(p[0] | p[1] << 8); }
inline std::uint64_t BlockGuid(const unsigned char* b) { return U64(b + kBlockGuid); }
inline const unsigned char* Next(const unsigned char* record) { return record + U32(record); }
// The value text of a named command's argument `i` (from 0).
inline const char* CommandArgument(const unsigned char* c, std::uint32_t i) {
    return Text(c + kCommandArguments + kArgument * i + kArgumentValue);
}

}  // namespace qe::records
