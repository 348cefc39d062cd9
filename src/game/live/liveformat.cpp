/*
 * Builds numbered names and texts for windows and sets or clears the pictures of image widgets.
 * SetImageOnce asks ShowsImage first and so leaves a picture that is already right untouched.
 */
#include "src/game/live/liveformat.h"

#include "engine/graphics/texture.h"
#include "engine/gui/imagewidget.h"
#include "engine/res/strings.h"
#include "src/game/ui/gamewidget.h"

namespace game {

std::string Indexed(const char* prefix, int index) { return prefix + std::to_string(index); }

std::wstring ReplaceFirstNumber(std::wstring text, int value) {
    // Fills one place only: "%d of %d" with 3 becomes "3 of %d", and a text without "%d" comes
    // back unchanged.
    if (const std::size_t at = text.find(L"%d"); at != std::wstring::npos) text.replace(at, 2, std::to_wstring(value));
    return text;
}

std::wstring ExternalString(int id) {
    mwk::res::CStringsFactory* strings = mwk::res::CStringsFactory::GetInstance();
    const wchar_t* text = strings ? strings->GetString(id) : nullptr;
    return text ? std::wstring(text) : std::wstring();
}

bool ShowsImage(const mwk::gui::CImageWidget& image, const mwk::gui::CFixedString88& id) {
    const mwk::graphics::CTexture* texture = image.GetImage().GetTexture();
    // A texture without a description matches no id, not even the empty one, so SetImageOnce then
    // sets the image.
    return texture ? texture->GetDesc() && texture->GetDesc()->m_Id == id : id.IsEmpty();
}

void SetImageOnce(mwk::gui::CImageWidget* image, const mwk::gui::CFixedString88& id) {
    if (!image || ShowsImage(*image, id)) return;
    image->SetImage(id);
}

void ClearImage(mwk::gui::CBaseWidget* widget, std::string_view name) {
    if (auto* image = dynamic_cast<mwk::gui::CImageWidget*>(GetChildWidget(widget, name)))
        image->SetImage(mwk::gui::CFixedString88());
}

}  // namespace game
