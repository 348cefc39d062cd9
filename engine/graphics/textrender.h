// Lays out and draws wide text with a bitmap font inside a rectangle, and answers layout
// questions about the same text: one character's rectangle, the size of the text, and the
// character under a point. Every operation is one walk over the laid-out text in which
// walk modules do the work of that operation.
#pragma once

#include "engine/core/math.h"
#include "engine/graphics/font.h"
#include "engine/graphics/texture.h"

#include <cstdint>
#include <vector>

namespace mwk::graphics {

class CRenderer;
class CRenderStateStack;

// Layout flags.
enum ETextFlags : std::uint32_t {
    // Each flag is a single bit, so flags are joined with |, for example kTextCenter | kTextTop =
    // 0x140. The bit 0x10 has no flag here.
    kTextMeasure = 0x1,
    kTextWrapA = 0x2,
    kTextWrapB = 0x4,
    kTextWordWrap = 0x8,
    kTextLeft = 0x20,
    kTextCenter = 0x40,
    kTextRight = 0x80,
    kTextTop = 0x100,
    kTextVCenter = 0x200,
    kTextBottom = 0x400,
    kTextJustify = 0x800,
    kTextUnderline = 0x1000,
    kTextStrikethrough = 0x2000,
    kTextFirstLineTrim = 0x4000,
};

class CTextRender {
public:
    // What a walk hands to its modules. The hooks take it by non-const reference, so a change made
    // in one hook is seen by the hooks called after it. Its pointers are borrowed: the struct
    // frees nothing, and what they point to has to stay alive until the walk is over.
    struct Context {
        const CFont* font = nullptr;
        const wchar_t* text = nullptr;
        std::int32_t length = 0;
        const std::int32_t* rect = nullptr;  // x, y, width, height
        std::uint32_t flags = 0;
        const misc::CColor* textColor = nullptr;
        const misc::CColor* lineBackColor = nullptr;
        const misc::CColor* selTextColor = nullptr;
        const misc::CColor* selBackColor = nullptr;
        // Both bounds start at -1, which lies before the first character index, 0.
        std::int32_t selFirst = -1;
        std::int32_t selLast = -1;
        float lineBoxHeight = 0;
        // Trimmed() reads this, so it has to hold the right line number before a hook for that
        // line runs.
        std::int32_t line = 0;  // the line being walked
        CRenderer* renderer = nullptr;
        // True on the first line when the first-line trim is in force.
        bool Trimmed() const { return line == 0 && (flags & kTextFirstLineTrim); }
    };

    // The code has 16 bits, so a character above 0xFFFF does not fit into one event.
    struct CharEvent {
        std::uint16_t code = 0;
        std::int32_t index = 0;
        std::int32_t x = 0;
        std::int32_t y = 0;
        CGlyph glyph;
    };

    // By default each hook does nothing and answers true, so a module overrides just the stages it
    // needs. LineStart receives the line's x and width on top of what BeginLine receives, so work
    // that depends on the extent of a line belongs there.
    class WalkModule {
    public:
        virtual ~WalkModule() = default;
        virtual bool Begin(Context&) { return true; }
        virtual bool BeginLine(Context&, std::int32_t /*line*/, std::int32_t /*y*/) { return true; }
        virtual bool LineStart(Context&, std::int32_t /*line*/, std::int32_t /*y*/, std::int32_t /*x*/,
                               std::int32_t /*width*/) {
            return true;
        }
        virtual bool Char(Context&, const CharEvent&) { return true; }
        virtual bool End(Context&) { return true; }
    };

    class WalkModuleNormalRender : public WalkModule {
    public:
        bool Begin(Context& c) override;
        bool LineStart(Context& c, std::int32_t line, std::int32_t y, std::int32_t x, std::int32_t width) override;
        bool Char(Context& c, const CharEvent& e) override;
        bool End(Context& c) override;

    private:
        // Unlike tex, selected has no initializer, so a Quad has to be built with a value for it.
        struct Quad {
            misc::CRectF rect;
            CTexRect tex;
            bool selected;
        };
        std::vector<Quad> m_Quads;
        misc::CColor m_Normal, m_Selected;
        // There is one texture pointer for the whole list, not one per quad, so quads cut from
        // different textures cannot be held together.
        const CTexture* m_Texture = nullptr;
    };

    class WalkModuleSelectionRender : public WalkModule {
    public:
        bool Begin(Context& c) override;
        bool LineStart(Context& c, std::int32_t line, std::int32_t y, std::int32_t x, std::int32_t width) override;
        bool Char(Context& c, const CharEvent& e) override;
        bool End(Context& c) override;

    private:
        void close(Context& c);
        // This and m_Run carry a run from one hook to the next, so the module depends on its hooks
        // being called in walk order.
        bool m_Open = false;
        misc::CRectF m_Run;
    };

    // Keeps no state and needs no Char hook, because the x and width given to LineStart cover the
    // line as a whole.
    class WalkModuleUnderlineRender : public WalkModule {
    public:
        bool LineStart(Context& c, std::int32_t line, std::int32_t y, std::int32_t x, std::int32_t width) override;
    };

    class WalkModuleStrikethroughRender : public WalkModule {
    public:
        bool LineStart(Context& c, std::int32_t line, std::int32_t y, std::int32_t x, std::int32_t width) override;
    };

    class WalkModuleCharPosCalculator : public WalkModule {
    public:
        bool Char(Context& c, const CharEvent& e) override;
        // An input, to be set before the walk; result is the output, to be read after it.
        std::int32_t wanted = 0;
        std::int32_t result[4] = {0, 0, 0, 0};
    };

    class WalkModuleHitTester : public WalkModule {
    public:
        bool Char(Context& c, const CharEvent& e) override;
        misc::CPoint2f point;
        bool exactOnly = false;
        // Stays -1 for as long as no character has been accepted.
        std::int32_t index = -1;
        bool leftHalf = false;
        bool upperHalf = false;
        // Starts high so that a first candidate below it can take over. It needs the high value
        // again before another walk, or the previous walk's best would still compete.
        float best = 1000000.0f;
    };

    class WalkModuleTextSizeCalculator : public WalkModule {
    public:
        bool Begin(Context& c) override;
        bool LineStart(Context& c, std::int32_t line, std::int32_t y, std::int32_t x, std::int32_t width) override;
        std::int32_t width = 0;
        // Kept as a float, while MeasureText hands out an integer height, so a conversion lies
        // between the two.
        float height = 0;
    };

    // The layout calls take flags and length by value. ValidateArguments changes both through
    // references, so what it completes stays in the call's own copies.
    bool RenderText(CRenderer* renderer, CRenderStateStack* stack, const CFont* font, const wchar_t* text,
                    const std::int32_t rect[4], std::uint32_t flags, std::int32_t length, const misc::CColor* textColor,
                    const misc::CColor* lineBackColor, const misc::CColor* selTextColor,
                    const misc::CColor* selBackColor, std::int32_t selFirst, std::int32_t selLast);
    bool GetCharRect(const CFont* font, const wchar_t* text, const std::int32_t rect[4], std::uint32_t flags,
                     std::int32_t length, std::int32_t index, std::int32_t out[4]);
    bool MeasureText(const CFont* font, const wchar_t* text, const std::int32_t rect[4], std::uint32_t flags,
                     std::int32_t length, std::int32_t& width, std::int32_t& height);
    bool HitTest(const CFont* font, const wchar_t* text, const std::int32_t rect[4], std::uint32_t flags,
                 std::int32_t length, bool exactOnly, const misc::CPoint2f& point, std::int32_t& index,
                 bool& leftHalf, bool& upperHalf);

    // Checks and completes the flags and the length; false (with a log line) when the
    // text or the flags cannot be laid out.
    static bool ValidateArguments(const wchar_t* text, std::uint32_t& flags, std::int32_t& length);

    // The defaults describe an empty rest of the text: no width, no characters, no words, and the
    // text ended.
    struct LineMeasure {
        std::int32_t width = 0;
        std::int32_t length = 0;
        std::int32_t words = 0;
        int result = 2;  // 1: the line ended, 2: the text ended
    };
    // Takes only a start index, so the text and font have to be in the context beforehand. Being
    // const, it can measure ahead without moving the walk.
    LineMeasure MeasureLine(std::int32_t from, bool wrap) const;

private:
    bool scaled(float& sx, float& sy) const;
    void walk();
    bool glyphOf(wchar_t c, CGlyph& out) const;

    Context m_Ctx;
    std::int32_t m_Rect[4] = {0, 0, 0, 0};
    // The modules are members and outlive a single walk, so results and half-finished state from
    // an earlier call remain in them until they are reset.
    WalkModuleNormalRender m_Normal;
    WalkModuleSelectionRender m_Selection;
    WalkModuleUnderlineRender m_Underline;
    WalkModuleStrikethroughRender m_Strike;
    WalkModuleCharPosCalculator m_CharPos;
    WalkModuleHitTester m_HitTest;
    WalkModuleTextSizeCalculator m_Size;
    // Eight slots for the seven modules above, with m_ActiveCount telling how many are in use. The
    // array does not check its bound, so adding modules means checking its size too.
    WalkModule* m_Active[8] = {};
    int m_ActiveCount = 0;
};

}  // namespace mwk::graphics
