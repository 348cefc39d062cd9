// The quest file and the givers' conversations with any bytes: the readers take what they can,
// and every lookup of the tables they fill stays in bounds. Byte 0 chooses the file; the rest
// goes through the seed editor over the shipped file.
#include "src/game/live/questsconfig.h"

#include "fuzz_scratch.h"
#include "fuzz_seed.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const std::string quests = fuzz_scratch::Read(GAME_FUZZ_QUESTS), dialogs = fuzz_scratch::Read(GAME_FUZZ_DIALOGS);
    static const std::filesystem::path folder = [] {
        const std::filesystem::path f = fuzz_scratch::Folder("quest_fuzz_");
        // The current folder stays: libFuzzer reads relative corpus paths through it.
        std::filesystem::create_directories(f / "project");
        return f;
    }();
    if (size < 2) return 0;
    volatile std::size_t sink = 0;
    if (data[0] & 1) {
        fuzz_scratch::Write(folder / "project/quests.xml", fuzz_seed::Prepare(quests, data + 1, size - 1));
        game::CQuestsConfig table;
        table.Load((folder / "project/quests.xml").wstring());
        for (int id = -1; id <= 10; ++id)
            if (const game::CQuestInfo* q = table.Get(id))
                sink = sink + q->GetName().size() + q->GetDescription().size() + q->GetFinish().size() +
                       static_cast<std::size_t>(q->GetEmotion() & 3);
    } else {
        fuzz_scratch::Write(folder / "project/dialogs.xml", fuzz_seed::Prepare(dialogs, data + 1, size - 1));
        game::CQuestDialogs table;
        table.Load((folder / "project/dialogs.xml").wstring());
        for (int quest = -1; quest <= 10; ++quest)
            for (int task = -1; task <= 4; ++task)
                if (const game::CDialogLines* lines = table.Get(quest, task))
                    for (int i = -1; i <= lines->GetCount(); ++i)
                        if (const game::CDialogLine* line = lines->GetLine(i))
                            sink = sink + line->GetText().size() + static_cast<std::size_t>(line->GetSpeaker() & 7) +
                                   (line->IsComplete() ? 1u : 0u);
    }
    return 0;
}
