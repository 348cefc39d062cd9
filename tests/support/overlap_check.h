// What stands over what on a drawn frame. Walks every shown widget of the drawn windows (the
// root window and the child windows shown over it) in the order the engine draws them and
// finds three faults:
//
//   covered   a shown text hidden by another shown widget drawn after it in the same window:
//             a label's text, or the words drawn in a picture (Eyes::wordsOf). Its own parents,
//             drawn before it, aside; a child window covers its owner by design and is judged
//             on its own, and so is a widget that stands as a layer of its own over its window
//             (Eyes::ownLayer); the window's widgets cover what stands on its field (Eyes::onField). A veil that only dims a text keeps it; a picture laid wholly
//             over another picture's words stands in its place, words cut into scraps do not.
//   pressed   a shown widget that takes presses lying under another that takes them, in the
//             window that presses reach (the last child window: it blocks its owners), where
//             the engine's own routing (children topmost first, each hit-tested, disabled and
//             leaving ones passed over, hidden ones not) hands the press to the one above (the
//             window's widgets over its field's aside);
//   past box  a label's text drawn past the box the label was given (its layout's or its
//             owner's; a label given no width or height takes its text's on that axis);
//   above the fader
//             while a window's fader (its direct child "fader") is shown, anything of that
//             window drawn after the fader: only the child window stands above it;
//   pressed under the fader
//             a widget under a shown fader that the engine's routing (a child window takes
//             every press) hands a press to;
//   scene over
//             the moving things of a window's scene (Eyes::sceneOf: the map's markers and
//             avatars) showing in the box of a picture or a text of the window drawn over them;
//   floats    a text of a window with a scene that stands on no picture of its window, on the
//             scene itself;
//   touches   in a dialog, a text whose margin (a sixth of its line around it) or a button
//             whose ring (a two-hundredth of the screen's height around it) is not plain: an
//             edge of a picture, a band or another widget runs through it;
//   sliver    a drawn widget mostly off the screen, a strip of it at the screen's edge (a
//             panel closed a few pixels short);
//   words past their picture
//             words drawn in a picture (Eyes::wordsOf) that run past the ground the picture
//             paints under them (its background, or its marks where the background is clear);
//   caption at the edge
//             a button's caption whose text, with a sixth of its line around it sideways,
//             reaches past its button's pictures (a caption filling its button edge to edge);
//   low contrast
//             a text whose glyphs stand out too little from what is drawn behind them (white on
//             yellow or cream): the contrast of the strongest tenth of its glyph pixels against
//             the ground they lie on below 1.8 to 1.
//
// A cheap pass over the boxes (text boxes as text_boxes.h computes them) names the candidates;
// each is then confirmed on the frame itself, drawn again on the CPU device with widgets
// hidden: a text is covered where its glyphs showed without the later widgets and no longer
// show with them, and runs past its box where its own glyphs stand outside it. A transparent
// corner of a picture is no overlap; a press area only counts where the engine's hit tests
// take the point for both widgets.
//
//   overlap_check::Result r = overlap_check::Check(root, eyes, "1280x800");
//   for (const auto& f : r.findings) std::cout << overlap_check::Describe(f) << "\n";
#pragma once

#include "text_boxes.h"

#include "engine/core/application.h"
#include "engine/gui/basewindow.h"

#include <d3d9/testing.h>

#include <cstdint>
#include <functional>
#include <set>
#include <string>
#include <unordered_set>
#include <vector>

namespace overlap_check {

using Image = compat::d3d9::testing::Image;

// Frame pixels, right and bottom excluded.
struct PixelBox {
    int left = 0, top = 0, right = 0, bottom = 0;
    bool Empty() const { return right <= left || bottom <= top; }
    PixelBox Intersect(const PixelBox& o) const;
    PixelBox Grown(int x, int y) const { return {left - x, top - y, right + x, bottom + y}; }
    bool Contains(int x, int y) const { return x >= left && x < right && y >= top && y < bottom; }
};

enum class Kind {
    kCovered,
    kPressedUnder,
    kPastBox,
    kAboveFader,
    kPressedUnderFader,
    kSceneOver,
    kFloats,
    kTouches,
    kSliver,
    kWordsPast,
    kCaptionEdge,
    kLowContrast,
};

// The kind as a word for a test's messages ("covered", "above the fader", ...).
const char* KindName(Kind kind);

struct Finding {
    Kind kind = Kind::kCovered;
    // The label (covered, past box, floats, touches), the widget beneath (pressed, pressed
    // under the fader, scene over), the widget above the fader, the widget at the edge.
    std::string widget;
    // The widget drawn over the label, the one above that takes the press, the fader, the
    // scene's things, the edge's owner; empty for a text past its box, a floating one, a sliver.
    std::string other;
    std::string text, otherText;
    // Root window units: the label's text box, or the widget's box beneath; the covering
    // widget's box, the one above, or the label's given box.
    text_boxes::Rect box, otherBox;
    // On the frame: the same two boxes, and how many pixels were found (glyph pixels hidden or
    // outside, or pixels where both widgets take the press).
    PixelBox mark, otherMark;
    int pixels = 0;
    std::string screen;
    // What tells two findings apart: the kind, both widgets and the screen.
    std::string Key() const;
};

// One finding as a reader wants it: the kind, the widgets' paths, the texts, the boxes and
// the screen.
std::string Describe(const Finding& finding);

// Words drawn in a picture: their box in the widget's own units and their colour (0xAARRGGBB).
struct Words {
    text_boxes::Rect box;
    std::uint32_t argb = 0;
    std::string text;
    // They run past the ground the picture paints under them.
    bool past = false;
};

// A moving thing of a window's scene (a map marker, an avatar), drawn under the window's widgets.
struct SceneThing {
    std::string name;
    // Hides it (true) or shows it again (false) for a frame drawn without it.
    std::function<void(bool)> hide;
    // Where it stands, for telling states apart (any number that changes when it moves).
    std::uint64_t place = 0;
    // A stand-in drawn as a widget of the window (a test's scene): not one of the window's own.
    const mwk::gui::CBaseWidget* widget = nullptr;
};

// What the check needs of the running game.
struct Eyes {
    // Draws a frame of the game as it stands and reads it back.
    std::function<Image()> draw;
    // A point of the root window's coordinates on the frame.
    std::function<mwk::misc::CPoint2f(mwk::misc::CPoint2f)> toPixels;
    // The point of the root window that a press on a frame pixel reaches, as the GUI root
    // maps it.
    std::function<mwk::gui::CPoint2i(mwk::gui::CPoint2i)> pressPoint;
    // The frame's size in pixels, without drawing it.
    std::function<PixelBox()> frameBox;
    // Whether a widget stands over the window it lies in as a layer of its own, as a child
    // window does (a tutorial tip's balloon, laid over the game going on beneath): what it
    // covers beneath is not judged, its own texts are. Unset: none.
    std::function<bool(const mwk::gui::CBaseWidget*)> ownLayer;
    // Whether a widget stands on the field beneath the window's own widgets, as the field does (a
    // building's upgrade button, which follows its building): the window's widgets drawn over it
    // and the presses they take there are by design; what it draws over them, and its own
    // texts among its own widgets, are judged. Unset: none.
    std::function<bool(const mwk::gui::CBaseWidget*)> onField;
    // Whether a widget is a side panel that slides in over the field: the only widgets of the
    // window whose covers and presses over the field's widgets are by design. Unset: none.
    std::function<bool(const mwk::gui::CBaseWidget*)> sidePanel;
    // The moving things the window's scene draws under its widgets; unset or empty: none.
    std::function<std::vector<SceneThing>(const mwk::gui::CBaseWindow*)> sceneOf;
    // The words a widget's picture carries, as texts to judge (covered) like labels', except
    // that a picture laid wholly over them stands in the picture's place: words are covered when
    // they are cut, part hidden and part showing. Unset: none.
    std::function<std::vector<Words>(const mwk::gui::CBaseWidget*)> wordsOf;
};

// The mapping between the root window's units and the frame's pixels as the application's GUI
// root gives it (Eyes::toPixels, Eyes::pressPoint), and the frame's size from its renderer
// (Eyes::frameBox). `app` is asked each time: a test may start the application again.
void MapThroughGuiRoot(Eyes& eyes, std::function<mwk::core::CApplication*()> app);

// The words of the pictures a picture list names ("<collection> <picture> <w>x<h> <colour>
// ... text:<x>,<y>,<scale>,<colour>,<WORDS>", drawn in a 5 x 7 block font, a dot `scale`
// pixels wide), as Eyes::wordsOf gives them for image widgets showing those pictures, fitted to
// the picture's draw rectangle. Unset when the list cannot be read.
std::function<std::vector<Words>(const mwk::gui::CBaseWidget*)> PictureWords(const std::string& pictureList);

// What one check drew and found; `frame` is the frame as the player saw it.
struct Result {
    std::vector<Finding> findings;
    Image frame;
    int draws = 0;
};

// Checks the windows drawn from `root`: `screen` names the screen in the findings. With
// `seen`, a label whose text and the widgets over it stand as they stood at a check before is
// not judged again (the keys of the judgements are kept there).
Result Check(mwk::gui::CBaseWindow* root, const Eyes& eyes, const std::string& screen,
             std::unordered_set<std::uint64_t>* seen = nullptr);

// The frame with each finding's boxes outlined (the label or the widget beneath in red, the
// other in blue), saved as PNG; false when the write failed.
bool SaveMarked(const Image& frame, const std::vector<Finding>& findings, const std::string& path);

// The widgets a press could reach, as the engine takes them: true for the kinds whose press
// handler takes a press anywhere on them (buttons, check boxes, sliders, lists, edits, combo
// boxes, image boxes, scroll bars).
bool TakesPresses(const mwk::gui::CBaseWidget* widget);

// Watches a played game: after every frame it looks at the drawn windows; a state that has
// stood still for a few looks (nothing sliding, fading or counting its way to a new size)
// and was not checked before is checked once. Findings are kept once each (by Finding::Key);
// each check that found something new keeps its marked frame under `folder` as
// <name>_overlap_<n>.png (the pictures a run of that name left before are removed).
class Watch {
public:
    Watch(std::string screen, std::string folder, std::string name);

    void Look(mwk::gui::CBaseWindow* root, const Eyes& eyes);
    // Checks the present state now, whether or not it is at rest (a step that ends the road).
    void CheckNow(mwk::gui::CBaseWindow* root, const Eyes& eyes);

    const std::vector<Finding>& Findings() const { return m_Findings; }
    const std::vector<std::string>& Pictures() const { return m_Pictures; }
    int StatesChecked() const { return m_Checks; }
    int Draws() const { return m_Draws; }
    // Wall time spent looking and checking.
    double Seconds() const { return m_Seconds; }

private:
    void Run(mwk::gui::CBaseWindow* root, const Eyes& eyes);

    std::string m_Screen;
    std::string m_Folder;
    std::string m_Name;
    std::uint64_t m_Last = 0;
    int m_Still = 0;
    std::unordered_set<std::uint64_t> m_Checked;
    std::unordered_set<std::uint64_t> m_Seen;
    std::set<std::string> m_Keys;
    std::vector<Finding> m_Findings;
    std::vector<std::string> m_Pictures;
    int m_Checks = 0;
    int m_Draws = 0;
    double m_Seconds = 0;
};

}  // namespace overlap_check
