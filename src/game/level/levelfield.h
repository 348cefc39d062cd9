// What the level data reads of the running field and its depot when it syncs and pays goals.
// The level controller provides it while a level runs; without one the level data leaves the
// counts as they are. Main thread only.
#pragma once

namespace game {

class ILevelField {
public:
    virtual ~ILevelField() = default;
    // Production pets of kind 0 to 3 on the field.
    virtual int CountProductionPets(int kind) const = 0;
    // Units of a product kind 0 to 28 stored in the depot.
    virtual int GetDepotStock(int product) const = 0;
    // The depot gives up `count` units of the product (as many as it holds).
    virtual void TakeFromDepot(int product, int count) = 0;
};

}  // namespace game
