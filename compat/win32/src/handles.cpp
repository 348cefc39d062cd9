/*
 * Keeps a set of the addresses of living KernelObjects, filled by the constructor and emptied by
 * the destructor, so that a HANDLE can be checked against it before it is used as an object.
 */
#include "win32/types.h"

#include <mutex>
#include <unordered_set>

namespace compat {

namespace {

std::mutex& registryMutex() {
    static std::mutex m;
    return m;
}

std::unordered_set<KernelObject*>& registry() {
    static auto* set = new std::unordered_set<KernelObject*>();  // outlives static destructors
    return *set;
}

}  // namespace

KernelObject::KernelObject() {
    std::lock_guard<std::mutex> lock(registryMutex());
    registry().insert(this);
}

KernelObject::~KernelObject() {
    std::lock_guard<std::mutex> lock(registryMutex());
    registry().erase(this);
}

bool IsLiveHandle(HANDLE h) { return HandleObject(h) != nullptr; }

KernelObject* HandleObject(HANDLE h) {
    if (!h || h == INVALID_HANDLE_VALUE) return nullptr;
    std::lock_guard<std::mutex> lock(registryMutex());
    auto* obj = static_cast<KernelObject*>(h);
    // The pointer is only compared, not dereferenced, so a stale or foreign value yields null.
    return registry().count(obj) ? obj : nullptr;
}

}  // namespace compat

BOOL CloseHandle(HANDLE h) {
    compat::KernelObject* obj = compat::HandleObject(h);
    if (!obj) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    delete obj;
    return TRUE;
}
