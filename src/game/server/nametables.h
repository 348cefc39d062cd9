// Fixed name tables of the game's items (analytics and purchase names), the words of quest
// objects, and the sample messages that fill the message list until news arrive.
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace game {

const char* GetAwardName(int index);
const char* GetBoosterName(int index);
const char* GetCageName(int index);
const char* GetHouseName(int index);
const char* GetOutbuildingName(int index);
const char* GetServicePetName(int index);
const char* GetPrizeName(int index);
const char* GetProductPetName(int index);
const char* GetTransportName(int index);

// {word, group word} of a quest object given by its first task (building type, dictionary id,
// level): "drill_3" and "Egg" for a house 1 at level 3; "InvalidName" for unknown objects.
std::pair<std::string, std::string> GetQuestObjectWords(int buildingType, int dictId, int level);

struct MessageInfo {
    int id = 0;
    int type = 0;
    int contentType = 0;
    std::string senderId;
    std::string senderName;
    std::string text;
    int data = 0;
    bool fake = false;
    int created = 0;
};

// The 22 sample messages: ids 20, 21, then 0 to 19 (random parts from the one generator).
std::vector<MessageInfo> MakeSampleMessages();

}  // namespace game
