// Reference-counted objects and their handles. Objects belong to the main thread: the
// count is a plain 32-bit integer (a narrower one would wrap with many holders).
#pragma once

#include <cstdint>
#include <list>
#include <utility>
#include <vector>

namespace mwk::misc {

class CRefCountedObj {
public:
    CRefCountedObj() = default;
    CRefCountedObj(const CRefCountedObj&) : m_RefCount(0) {}  // a copy is a new object
    CRefCountedObj& operator=(const CRefCountedObj&) { return *this; }
    virtual ~CRefCountedObj() = default;

    std::uint32_t GetRefCount() const { return m_RefCount; }
    void AddRef() { ++m_RefCount; }
    // Drops one reference; deletes the object when it was the last.
    void Release() {
        if (--m_RefCount == 0) delete this;
    }

private:
    std::uint32_t m_RefCount = 0;
};

// A counted pointer to a CRefCountedObj (or a class derived from it).
template <class T = CRefCountedObj>
class CRefHandle {
public:
    CRefHandle() = default;
    CRefHandle(std::nullptr_t) {}
    CRefHandle(T* p) : m_Ptr(p) {
        if (m_Ptr) m_Ptr->AddRef();
    }
    CRefHandle(const CRefHandle& o) : CRefHandle(o.m_Ptr) {}
    template <class U>
    CRefHandle(const CRefHandle<U>& o) : CRefHandle(o.Get()) {}
    CRefHandle(CRefHandle&& o) noexcept : m_Ptr(std::exchange(o.m_Ptr, nullptr)) {}
    ~CRefHandle() {
        if (m_Ptr) m_Ptr->Release();
    }

    // Takes the new reference before releasing the old one, so self-assignment is safe.
    CRefHandle& operator=(const CRefHandle& o) {
        T* old = m_Ptr;
        if (o.m_Ptr) o.m_Ptr->AddRef();
        m_Ptr = o.m_Ptr;
        if (old) old->Release();
        return *this;
    }
    CRefHandle& operator=(CRefHandle&& o) noexcept {
        if (this != &o) {
            T* old = m_Ptr;
            m_Ptr = std::exchange(o.m_Ptr, nullptr);
            if (old) old->Release();
        }
        return *this;
    }
    CRefHandle& operator=(T* p) { return *this = CRefHandle(p); }
    CRefHandle& operator=(std::nullptr_t) { return *this = CRefHandle(); }

    T* Get() const { return m_Ptr; }
    T* operator->() const { return m_Ptr; }
    T& operator*() const { return *m_Ptr; }
    explicit operator bool() const { return m_Ptr != nullptr; }
    bool operator==(const CRefHandle& o) const { return m_Ptr == o.m_Ptr; }
    bool operator==(std::nullptr_t) const { return m_Ptr == nullptr; }

private:
    T* m_Ptr = nullptr;
};

template <class T = CRefCountedObj>
using CRefHandleList = std::list<CRefHandle<T>>;
template <class T = CRefCountedObj>
using CRefHandleVector = std::vector<CRefHandle<T>>;

}  // namespace mwk::misc
