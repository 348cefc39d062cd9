#include "src/game/level/productitem.h"

#include "src/game/base/debugtrace.h"
#include "src/game/server/networkprofile.h"

namespace game {

void ProductItem::SetProduct(int index) {
    m_BuyPrice = m_SellPrice = m_BoxCapacity = 0;
    // The constants answer an index outside their table with an empty record of index 0,
    // which would pass for the first product.
    m_Product = index >= 0 && index < CGameConstants::kProducts ? &CGameConstants::GetInstance().GetProductConfig(index)
                                                                 : nullptr;
    if (!m_Product) {
        DebugTrace("ProductItem::SetProduct", "product index out of range");
        return;
    }
    const CNetworkProfile* profile = CNetworkProfile::GetExisting();
    if (!profile) return;
    for (const ProductRecord& record : profile->GetShops().products)
        if (record.id == index + 1) {
            m_BuyPrice = record.price_buy;
            m_SellPrice = record.price_sell;
            m_BoxCapacity = record.box_capacity;
            return;
        }
}

bool ProductItem::IsSpecialProduct() const { return m_Product && IsSpecialProduct(m_Product->index); }

}  // namespace game
