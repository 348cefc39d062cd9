// The yes/no confirmations of purchases and the count texts that the purchase windows
// share. A billing confirmation is the layout "yes_no_dialog_billing" filled with a
// picture ("icon"), a count ("count") and a price in crystals ("price"); its "yes" answers 1,
// any other button 0, Escape 0 (the window base). Main thread only.
//
//   CYesNoDialog* confirm = ShowBillingYesNoDialog(this, icon, 5, 30);
//   confirm->AddCloseHandler([](int result) { if (result == 1) { /* buy */ } });
#pragma once

#include "src/game/ui/dialogs.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace game {

// A yes/no dialog whose owner reads the answer from its result: "pressed" from "yes" closes
// it with 1, from any other child with 0; other events are ignored.
class CReturnYesNoDialog : public CWindow {
public:
    // A missing layout is logged and leaves an empty dialog that Escape still closes.
    explicit CReturnYesNoDialog(const mwk::gui::CFixedString88& layout);
    int OnEvent(const char* name, mwk::gui::CBaseWidget* sender) override;
};

// The text of a pack size: string 958 (a format with one integer) formatted with the count,
// at most capacity - 1 characters; empty when the strings table lacks it.
std::wstring FormatPackCount(int count, std::uint32_t capacity);
// The string table's text `stringId` as a wide format with one integer, at most capacity - 1
// characters; empty without the string.
std::wstring FormatNumberText(int stringId, int value, std::uint32_t capacity);
// The label's count text as the purchase windows write it: -1 gives "$2" (the full stock),
// a count above 0 FormatPackCount, and 0 or another negative count leaves the label alone.
void SetCountText(mwk::gui::CBaseWidget* parent, std::string_view label, int count, std::uint32_t capacity);
// Formats the label's own text as a wide format with one integer, at most capacity - 1
// characters, and writes it back; nothing when the child is not a label.
void FormatLabelWithNumber(mwk::gui::CBaseWidget* parent, std::string_view label, int value, std::uint32_t capacity);

// "icon" gets the picture, "count" the count text (20 characters), "price" the price with
// its thousands spaced.
void FillBillingDialog(CWindow* dialog, const mwk::gui::CFixedString88& icon, int count, int price);
// The billing confirmation filled, laid out, centred over the parent and shown as its child
// window; the parent keeps it. Null, with nothing shown, without a parent.
CYesNoDialog* ShowBillingYesNoDialog(CWindow* parent, const mwk::gui::CFixedString88& icon, int count, int price);
// The confirmation for the profile's shop entry at the index: its picture (the purchase
// picture of that index, as the mini-shop cell shows it), count and price. Null, logged,
// without a profile or such an entry.
CYesNoDialog* ShowPackYesNoDialog(CWindow* parent, int shopIndex);

// The purchase picture of the shop index (the "purchase" with id index + 1); empty for an
// index outside the table.
mwk::gui::CFixedString88 GetPurchaseImage(int shopIndex);

}  // namespace game
