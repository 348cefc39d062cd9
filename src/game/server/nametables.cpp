/*
 * Maps item indexes to fixed names and builds the placeholder content of the message list. The
 * name getters share one bounds-checked lookup, so a bad index gives that table's own invalid
 * name. The sample messages draw from the process-wide random generator, so building them also
 * moves on the sequence that its other users see.
 */
#include "src/game/server/nametables.h"

#include "engine/core/random.h"

namespace game {

namespace {

// N is deduced from the table, so adding a name widens the accepted range by itself. A negative
// index is rejected before the cast, which would otherwise turn it into a huge unsigned number.
template <std::size_t N>
const char* Pick(const char* const (&table)[N], int index, const char* invalid) {
    return index >= 0 && static_cast<std::size_t>(index) < N ? table[index] : invalid;
}

// Gives 0 to n - 1; n must be positive, since it is the divisor.
int Draw(int n) { return static_cast<int>(mwk::core::CRandom::GetInstance().Rand() % static_cast<std::uint32_t>(n)); }

}  // namespace

const char* GetAwardName(int i) {
    static const char* const t[] = {"Award_CollectProducts", "Award_CollectStars", "Award_CatchFerrets",
                                    "Award_CatchBears", "Award_GameLose", "Award_DonateKeys", "Award_UsedCrystals",
                                    "Award_EntryEveryDay", "Award_ReceiveKeysFromFriends", "Award_UsedServicePets",
                                    "Award_UsedBufs", "Award_BuyProductPets", "Award_PlayTournaments",
                                    "Award_CollectAwards", "Award_MakeUpgrades"};
    return Pick(t, i, "Award_InvalidName");
}

const char* GetBoosterName(int i) {
    static const char* const t[] = {"Booster_Battery", "Booster_Jerrycan", "Booster_Candy",
                                    "Booster_Tambourine", "Booster_Hammer", "Booster_Immunity"};
    return Pick(t, i, "Booster_InvalidName");
}

const char* GetCageName(int i) {
    static const char* const t[] = {"Cage_Bear", "Cage_Ferret"};
    return Pick(t, i, "Cage_InvalidName");
}

const char* GetHouseName(int i) {
    // Indexes start at 0 here, while GetQuestObjectWords counts the same twelve houses from 1:
    // index 4 is "House_Meat_Sausage", dictionary id 5 is "sausage". Keep both lists in the same
    // order.
    static const char* const t[] = {"House_Egg_Drill",      "House_Egg_Pasta",   "House_Egg_Lasagna",
                                    "House_Meat_Steak",     "House_Meat_Sausage", "House_Meat_Hotdog",
                                    "House_Milk_Yogurt",    "House_Milk_Cheese", "House_Milk_Cheesecake",
                                    "House_Honey_Honey",    "House_Honey_Candy", "House_Honey_Cake"};
    return Pick(t, i, "House_InvalidName");
}

const char* GetOutbuildingName(int i) {
    static const char* const t[] = {"Depot", "Well"};
    return Pick(t, i, "Outbuilding_InvalidName");
}

const char* GetServicePetName(int i) {
    static const char* const t[] = {"Dog", "Cat", "Butterfly"};
    return Pick(t, i, "Pet_InvalidName");
}

const char* GetPrizeName(int i) {
    static const char* const t[] = {"Prize_Bronze", "Prize_Silver", "Prize_Bronze"};
    return Pick(t, i, "Prize_InvalidName");
}

const char* GetProductPetName(int i) {
    static const char* const t[] = {"ProductPet_Chicken", "ProductPet_Pig", "ProductPet_Cow", "ProductPet_Bee"};
    return Pick(t, i, "ProductPet_InvalidName");
}

const char* GetTransportName(int i) {
    static const char* const t[] = {"Transport_Car", "Transport_Airplane"};
    return Pick(t, i, "Transport_InvalidName");
}

std::pair<std::string, std::string> GetQuestObjectWords(int buildingType, int dictId, int level) {
    static const char* const houses[] = {"drill",  "pasta",  "lasagna",    "steak", "sausage", "hotdog",
                                         "yogurt", "cheese", "cheesecake", "honey", "candy",   "cake"};
    static const char* const groups[] = {"Egg", "Meat", "Milk", "Honey"};
    std::string word, group;
    if (buildingType == 2 && dictId >= 1 && dictId <= 12) {
        word = houses[dictId - 1];
        // Three houses in a row share a group, so the order of the words matters: id 5 gives
        // houses[4] = "sausage" and groups[4 / 3] = "Meat", which at level 2 returns "sausage_2"
        // and "Meat".
        group = groups[(dictId - 1) / 3];
    } else if (buildingType == 5 && (dictId == 1 || dictId == 2)) {
        word = dictId == 1 ? "depot" : "well";
        group = "Farm";
    } else if (buildingType == 7 && (dictId == 1 || dictId == 2)) {
        word = dictId == 1 ? "car" : "airplane";
        group = "Farm";
    } else {
        return {"InvalidName", "InvalidName"};
    }
    return {word + "_" + std::to_string(level), group};
}

std::vector<MessageInfo> MakeSampleMessages() {
    std::vector<MessageInfo> list;
    // Filled by position, in the order MessageInfo declares its fields; reordering that struct
    // would put these values into the wrong ones.
    list.push_back({20, 6, 3, "fake_7", "friend+100", "$562", 1, true, 0});
    list.push_back({21, 7, 3, "fake_7", "friend-100", "$563", 2, true, 0});
    for (int i = 0; i < 20; ++i) {
        MessageInfo m;
        m.id = i;
        m.type = Draw(4);
        // Type 2 is folded into 3, so the samples have types 0, 1 and 3, and 3 comes up about
        // twice as often as either other one.
        if (m.type == 2) m.type = 3;
        m.contentType = i % 4;
        static const char* const texts[] = {"$562", "$563", "$564"};
        m.text = texts[Draw(3)];
        m.senderId = "fake_7";
        m.fake = true;
        m.senderName = "friend" + std::to_string(i);
        // Content type 3 (i = 3, 7, 11, 15, 19) keeps data at 0 and skips this draw, so the loop
        // takes 15 * 3 + 5 * 2 = 55 numbers from the generator.
        if (m.contentType < 3) m.data = Draw(10);
        list.push_back(m);
    }
    return list;
}

}  // namespace game
