// One product kind with its prices and box capacity from the server profile, and a count: the
// depot's boxes, the airplane's order and the dialogs' lists are vectors of these. Items are
// plain values, compared by product index; the product record belongs to the game constants.
// Main thread only.
#pragma once

#include "src/game/base/gameconstants.h"

namespace game {

class ProductItem {
public:
    // No product, prices and capacity 0.
    explicit ProductItem(int count = 0) : m_Count(count) {}

    // Product kind i (0 to 28) with the prices and capacity of the profile's product of id
    // i + 1 (0 without a profile or such a product); the count stays as it was.
    void SetProduct(int index);

    // -1 without a product.
    int GetProductIndex() const { return m_Product ? m_Product->index : -1; }
    const ProductConfig* GetProduct() const { return m_Product; }
    int GetBuyPrice() const { return m_BuyPrice; }
    int GetSellPrice() const { return m_SellPrice; }
    int GetBoxCapacity() const { return m_BoxCapacity; }
    int GetCount() const { return m_Count; }
    // Empty without a product.
    ConfigId GetIconImage() const { return m_Product ? m_Product->icon_image : ConfigId(); }
    ConfigId GetGameName() const { return m_Product ? m_Product->game_name : ConfigId(); }

    // No bounds: the depot's display list may go below 0 for a while.
    void AddCount(int n) { m_Count += n; }
    void SubtractCount(int n) { m_Count -= n; }
    void SetCount(int n) { m_Count = n; }

    // The four products the airplane sells for real currency.
    bool IsSpecialProduct() const;
    static bool IsSpecialProduct(int index) { return index == 11 || index == 16 || index == 21 || index == 26; }

    bool operator<(const ProductItem& other) const { return GetProductIndex() < other.GetProductIndex(); }

private:
    const ProductConfig* m_Product = nullptr;  // not owned
    int m_BuyPrice = 0;
    int m_SellPrice = 0;
    int m_BoxCapacity = 0;
    int m_Count;
};

}  // namespace game
