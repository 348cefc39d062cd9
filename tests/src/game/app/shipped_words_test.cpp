// What a player reads in the shipped content: the words drawn in the sample pictures stand at
// least one screen pixel a dot at the design size wherever a layout or the code shows them,
// and the texts call the gem by the word its picture carries, in English and in Russian alike.
#include "src/game/ui/gamewindow.h"

#include "test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

struct PictureWords {
    int width = 0, height = 0;
    std::vector<std::pair<int, std::string>> words;  // {dot size in the picture's pixels, words}
};

// content/pictures.list: "<collection> <name> <w>x<h> <colour> ... text:<x>,<y>,<dot>,<colour>,<WORDS>".
std::map<std::string, PictureWords> ReadPictureWords() {
    std::map<std::string, PictureWords> out;
    std::istringstream lines(mwk_test::readFile(mwk_test::sourceDir() / "content" / "pictures.list"));
    std::string line;
    while (std::getline(lines, line)) {
        std::istringstream fields(line);
        std::string collection, name, size, colour, mark;
        if (line.empty() || line[0] == '#' || !(fields >> collection >> name >> size >> colour)) continue;
        PictureWords p;
        if (std::sscanf(size.c_str(), "%dx%d", &p.width, &p.height) != 2 || p.height <= 0) continue;
        while (fields >> mark) {
            int x = 0, y = 0, dot = 0, used = 0;
            char rgb[9] = {};
            if (mark.rfind("text:", 0) != 0 ||
                std::sscanf(mark.c_str() + 5, "%d,%d,%d,%8[0-9A-Fa-f],%n", &x, &y, &dot, rgb, &used) != 4 || used == 0)
                continue;
            p.words.emplace_back(dot, mark.substr(5 + static_cast<std::size_t>(used)));
        }
        if (!p.words.empty()) out[name] = p;
    }
    return out;
}

std::vector<fs::path> Layouts() {
    std::vector<fs::path> out;
    for (const auto& entry : fs::recursive_directory_iterator(mwk_test::sourceDir() / "content" / "assets"))
        if (entry.is_regular_file() && entry.path().extension() == ".gui") out.push_back(entry.path());
    return out;
}

// Design pixels per layout unit: the level window's layout fills the design height.
double DesignPixelsPerUnit() {
    const std::string layouts = mwk_test::readFile(mwk_test::sourceDir() / "content/assets/ui.col/layouts.gui");
    static const std::regex level(R"re(<window id="main_game_window"[^>]*\sheight="([0-9.]+)")re");
    std::smatch m;
    if (!std::regex_search(layouts, m, level)) return 0.0;
    return game::ScreenSizes{}.designHeight / std::stod(m[1].str());
}

// The 5 x 7 block font is read when each of its dots takes a pixel of the screen.
constexpr double kReadableHeight = 7.0;

TEST(ShippedWords, PictureWordsAreAtLeastOnePixelADotAtTheDesignSize) {
    const std::map<std::string, PictureWords> pictures = ReadPictureWords();
    ASSERT_GT(pictures.size(), 50u) << "the picture list's words were not read";
    const double scale = DesignPixelsPerUnit();
    ASSERT_GT(scale, 0.0) << "no level window in the layouts";
    static const std::regex image(R"re(<image_widget\s[^>]*?image="([^"]+)"[^>]*?\sheight="([0-9.]+)")re");
    int judged = 0;
    std::vector<std::string> small;
    for (const fs::path& file : Layouts()) {
        const std::string text = mwk_test::readFile(file);
        for (auto it = std::sregex_iterator(text.begin(), text.end(), image); it != std::sregex_iterator(); ++it) {
            const auto found = pictures.find((*it)[1].str());
            if (found == pictures.end()) continue;
            const double drawn = std::stod((*it)[2].str()) * scale;
            for (const auto& [dot, words] : found->second.words) {
                ++judged;
                const double high = 7.0 * dot * drawn / found->second.height;
                if (high < kReadableHeight)
                    small.push_back(found->first + " \"" + words + "\" " + std::to_string(high).substr(0, 4) +
                                    " px high in a picture drawn " + std::to_string(drawn).substr(0, 5) + " px high (" +
                                    file.filename().string() + ")");
            }
        }
    }
    std::sort(small.begin(), small.end());
    small.erase(std::unique(small.begin(), small.end()), small.end());
    EXPECT_GT(judged, 100) << "the layouts show few pictures with words";
    std::string report;
    for (const std::string& s : small) report += "\n  " + s;
    EXPECT_TRUE(small.empty()) << small.size() << " picture words too small to read at the design size:" << report;
}

// The icon_image of each <item> of a section of the project's config, by the item's id.
std::map<int, std::string> ConfigIcons(const std::string& section) {
    const std::string config = mwk_test::readFile(mwk_test::sourceDir() / "data/project/config.xml");
    std::map<int, std::string> out;
    const std::size_t from = config.find("<" + section + ">"), to = config.find("</" + section + ">");
    if (from == std::string::npos || to == std::string::npos || to < from) return out;
    const std::string part = config.substr(from, to - from);
    static const std::regex item(R"re(<item id="([0-9]+)"[^>]*\sicon_image="([^"]+)")re");
    for (auto it = std::sregex_iterator(part.begin(), part.end(), item); it != std::sregex_iterator(); ++it)
        out[std::stoi((*it)[1].str())] = (*it)[2].str();
    return out;
}

// The height a layout gives the widget `child` of the template or window `owner`; 0 when absent.
double LayoutHeight(const std::string& layouts, const std::string& owner, const std::string& child) {
    const std::size_t start = layouts.find(" id=\"" + owner + "\"");
    if (start == std::string::npos) return 0.0;
    const std::size_t at = layouts.find(" id=\"" + child + "\"", start);
    if (at == std::string::npos) return 0.0;
    const std::size_t end = layouts.find('>', at);
    static const std::regex height(R"re(\sheight="([0-9.]+)")re");
    std::smatch m;
    const std::string tag = layouts.substr(at, end - at);
    return std::regex_search(tag, m, height) ? std::stod(m[1].str()) : 0.0;
}

// The pictures that the code puts into a layout's widget, the goals' and the products' icons,
// read as the player reads them at the design size in every widget that shows them: the goal
// cells, the reached goal's "Tap to pay" (the goals that take what they counted: money and
// the depot's products), the start and end dialogs' goal lines, the house window's chain; and
// the products the depot's boxes show on the field. A picture too small for its word carries
// none.
TEST(ShippedWords, PicturesTheCodePicksAreAtLeastOnePixelADotWhereverTheyAreShown) {
    const std::map<std::string, PictureWords> pictures = ReadPictureWords();
    ASSERT_GT(pictures.size(), 50u) << "the picture list's words were not read";
    const double scale = DesignPixelsPerUnit();
    ASSERT_GT(scale, 0.0);
    const std::string layouts = mwk_test::readFile(mwk_test::sourceDir() / "content/assets/ui.col/layouts.gui");
    const std::map<int, std::string> goals = ConfigIcons("goals"), products = ConfigIcons("products");
    ASSERT_GE(goals.size(), 30u);
    ASSERT_GE(products.size(), 20u);
    std::vector<std::string> allGoals, paidGoals, allProducts;
    for (const auto& [id, icon] : goals) {
        allGoals.push_back(icon);
        // Goal id 1 is money, 6 to 27 the depot's products.
        if (id == 1 || (id >= 6 && id <= 27)) paidGoals.push_back(icon);
    }
    for (const auto& [id, icon] : products) allProducts.push_back(icon);

    struct Place {
        std::string owner, child;
        const std::vector<std::string>* shown;
    };
    const std::vector<Place> places = {
        {"aim_simple", "image", &allGoals},
        {"aim_tournament", "image", &allGoals},
        {"aim_tournament", "hand_in_icon", &paidGoals},
        {"start_end_level_dialog_cell", "image", &allGoals},
        {"map_house_process", "product_icon_out", &allProducts},
        {"map_house_process", "product_icon_in1_1", &allProducts},
        {"map_house_process", "product_icon_out1", &allProducts},
        {"map_house_process", "product_icon_in2_1", &allProducts},
        {"map_house_process", "product_icon_in2_2", &allProducts},
        {"map_house_process", "product_icon_out2", &allProducts},
    };
    std::vector<std::string> small;
    int judged = 0;
    const auto judge = [&](const std::string& picture, double drawn, const std::string& where) {
        const auto found = pictures.find(picture);
        if (found == pictures.end()) return;
        for (const auto& [dot, words] : found->second.words) {
            ++judged;
            const double high = 7.0 * dot * drawn / found->second.height;
            if (high < kReadableHeight)
                small.push_back(picture + " \"" + words + "\" " + std::to_string(high).substr(0, 4) + " px high in " +
                                where + ", drawn " + std::to_string(drawn).substr(0, 5) + " px high");
        }
    };
    for (const Place& place : places) {
        const double height = LayoutHeight(layouts, place.owner, place.child);
        ASSERT_GT(height, 0.0) << place.owner << "/" << place.child << " is not in the layouts";
        for (const std::string& picture : *place.shown) judge(picture, height * scale, place.owner + "/" + place.child);
    }
    // The depot's product pictures: the level's scene is laid out in the level window's units.
    const std::string scene = mwk_test::readFile(mwk_test::sourceDir() / "content/levels/GameLevel/GameScene.xml");
    const std::size_t depot = scene.find("<group id=\"depot\""), end = scene.find("</group>\n    <group", depot);
    ASSERT_NE(depot, std::string::npos);
    const std::string part = scene.substr(depot, end - depot);
    static const std::regex image(R"re(<image id="([a-z_]+)"[^>]*\simage_id="([^"]+)"[^>]*\ssize="[0-9.]+ ([0-9.]+)")re");
    int depotPictures = 0;
    for (auto it = std::sregex_iterator(part.begin(), part.end(), image); it != std::sregex_iterator(); ++it) {
        const std::string id = (*it)[1].str();
        if (id.rfind("depot", 0) == 0 || id.rfind("box_", 0) == 0 || id == "progress") continue;
        ++depotPictures;
        judge((*it)[2].str(), std::stod((*it)[3].str()) * scale, "the depot's box of " + id);
    }
    EXPECT_GE(depotPictures, 20) << "the depot shows few products";
    std::sort(small.begin(), small.end());
    small.erase(std::unique(small.begin(), small.end()), small.end());
    EXPECT_GT(judged, 20) << "few of the pictures shown carry words";
    std::string report;
    for (const std::string& s : small) report += "\n  " + s;
    EXPECT_TRUE(small.empty()) << small.size() << " picture words too small to read where the code shows them:" << report;
}

// A sticker's picture says its whole name, inside the picture (the album shows no other name).
TEST(ShippedWords, AStickerSaysItsWholeNameInsideItsPicture) {
    std::istringstream lines(mwk_test::readFile(mwk_test::sourceDir() / "content" / "pictures.list"));
    std::string line;
    int stickers = 0;
    while (std::getline(lines, line)) {
        std::istringstream fields(line);
        std::string collection, name, size, colour, mark;
        int w = 0, h = 0;
        if (line.empty() || line[0] == '#' || !(fields >> collection >> name >> size >> colour) ||
            name.rfind("sticker_", 0) != 0 || std::sscanf(size.c_str(), "%dx%d", &w, &h) != 2)
            continue;
        std::string said;
        while (fields >> mark) {
            int x = 0, y = 0, dot = 0, used = 0;
            char rgb[9] = {};
            if (mark.rfind("text:", 0) != 0 ||
                std::sscanf(mark.c_str() + 5, "%d,%d,%d,%8[0-9A-Fa-f],%n", &x, &y, &dot, rgb, &used) != 4 || used == 0)
                continue;
            const std::string words = mark.substr(5 + static_cast<std::size_t>(used));
            said += words;
            const int width = (static_cast<int>(words.size()) * 6 - 1) * dot;
            EXPECT_TRUE(x >= 0 && y >= 0 && x + width <= w && y + 7 * dot <= h) << name << ": \"" << words << "\" leaves its picture";
        }
        // The album's frames and backs carry no words; the missing and the award sticker no name.
        if (said.empty() || name == "sticker_missing" || name == "sticker_award") continue;
        ++stickers;
        std::string whole = name.substr(8);
        std::transform(whole.begin(), whole.end(), whole.begin(), [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
        EXPECT_EQ(said, whole) << name;
    }
    EXPECT_GE(stickers, 10);
}

// Every English and Russian text the player reads: the string tables, the project's texts
// (tips, dialogs) and the local server's texts and news.
std::vector<std::pair<std::string, std::string>> ShippedTexts() {
    const fs::path root = mwk_test::sourceDir();
    std::vector<std::pair<std::string, std::string>> out;
    for (const char* f : {"content/assets/ui.col/strings#en.xml", "content/assets/ui.col/strings#ru.xml",
                          "data/server/strings.json", "data/server/news.json"})
        out.emplace_back(f, mwk_test::readFile(root / f));
    for (const auto& entry : fs::directory_iterator(root / "data/project"))
        if (entry.path().extension() == ".xml")
            out.emplace_back(fs::relative(entry.path(), root).string(), mwk_test::readFile(entry.path()));
    return out;
}

TEST(ShippedWords, TheTextsCallTheGemByThePicturesWord) {
    // The gem's picture names it.
    const std::map<std::string, PictureWords> pictures = ReadPictureWords();
    ASSERT_TRUE(pictures.count("resource_crystal"));
    const std::string word = pictures.at("resource_crystal").words.front().second;
    ASSERT_EQ(word, "GEM");

    // No other name for it: attribute names and picture ids aside, the words of the texts.
    static const std::regex other(R"re((^|[^_a-z])(Crystal|crystal|CRYSTAL|Кристалл|кристалл|КРИСТАЛЛ))re");
    static const std::regex markup(R"re(\s[a-z_]+="[a-z0-9_]*crystal[a-z0-9_]*")re");
    int files = 0;
    for (const auto& [file, raw] : ShippedTexts()) {
        ++files;
        const std::string text = std::regex_replace(raw, markup, "");
        std::istringstream lines(text);
        std::string line;
        for (int n = 1; std::getline(lines, line); ++n)
            EXPECT_FALSE(std::regex_search(line, other)) << file << ":" << n << " names the gem otherwise: " << line;
    }
    EXPECT_GT(files, 6);

    // The shortage and the spin-again question use its word.
    const std::string en = mwk_test::readFile(mwk_test::sourceDir() / "content/assets/ui.col/strings#en.xml");
    const std::string ru = mwk_test::readFile(mwk_test::sourceDir() / "content/assets/ui.col/strings#ru.xml");
    for (const char* id : {"61", "5706"}) {
        const std::regex en_s("<s id=\"" + std::string(id) + "\">[^<]*\\b[Gg]ems?\\b");
        const std::regex ru_s("<s id=\"" + std::string(id) + "\">[^<]*самоцвет");
        EXPECT_TRUE(std::regex_search(en, en_s)) << "English string " << id;
        EXPECT_TRUE(std::regex_search(ru, ru_s)) << "Russian string " << id;
    }
}

}  // namespace
