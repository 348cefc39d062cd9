/*
 * Checks that an object held by CRefHandle is deleted exactly when its last handle goes. Counted
 * raises an int outside itself in its destructor, so a test can still read the result once the
 * object is gone.
 */
#include "engine/core/refcounted.h"

#include <gtest/gtest.h>

#include <vector>

using mwk::misc::CRefCountedObj;
using mwk::misc::CRefHandle;

namespace {

struct Counted : CRefCountedObj {
    explicit Counted(int* deletions) : deletions(deletions) {}
    ~Counted() override { ++*deletions; }
    int* deletions;
};

}  // namespace

TEST(RefHandle, DeletesWithTheLastHandle) {
    int deleted = 0;
    {
        CRefHandle<Counted> a(new Counted(&deleted));
        EXPECT_EQ(a->GetRefCount(), 1u);
        {
            CRefHandle<Counted> b = a;
            EXPECT_EQ(a->GetRefCount(), 2u);
        }
        EXPECT_EQ(deleted, 0);
    }
    EXPECT_EQ(deleted, 1);
}

TEST(RefHandle, SelfAssignmentAndNull) {
    int deleted = 0;
    CRefHandle<Counted> a(new Counted(&deleted));
    CRefHandle<Counted>& alias = a;
    // Assignment through the alias is self-assignment. Releasing the old object before taking the
    // new one would drop the count from 1 to 0 and delete the object still in use.
    a = alias;
    EXPECT_EQ(a->GetRefCount(), 1u);
    EXPECT_EQ(deleted, 0);
    a = nullptr;
    EXPECT_EQ(deleted, 1);
    EXPECT_FALSE(a);
}

TEST(RefHandle, ReassignmentReleasesTheOldObject) {
    int first = 0, second = 0;
    CRefHandle<Counted> a(new Counted(&first));
    CRefHandle<Counted> b(new Counted(&second));
    a = b;
    EXPECT_EQ(first, 1);
    EXPECT_EQ(second, 0);
    EXPECT_EQ(b->GetRefCount(), 2u);
    CRefHandle<CRefCountedObj> base = b;  // a handle of the base type holds it too
    EXPECT_EQ(b->GetRefCount(), 3u);
}

TEST(RefHandle, ThreeHundredHandlesKeepTheObjectAlive) {
    int deleted = 0;
    auto* obj = new Counted(&deleted);
    {
        std::vector<CRefHandle<Counted>> handles;
        // Each handle is made from the raw pointer, which works because the count lives in the
        // object. 300 is more than an 8-bit count can hold.
        for (int i = 0; i < 300; ++i) handles.emplace_back(obj);
        EXPECT_EQ(obj->GetRefCount(), 300u);
        // Destroys 299 handles and leaves one, which must keep the object alive until the vector
        // goes.
        handles.resize(1);
        EXPECT_EQ(deleted, 0);
        EXPECT_EQ(obj->GetRefCount(), 1u);
    }
    EXPECT_EQ(deleted, 1);
}
