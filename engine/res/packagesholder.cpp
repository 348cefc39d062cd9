/*
 * Turns an object's list of package names into weak package links and tells the object through
 * hooks when loading starts, ends or is released. New names pass through refreshNames, which sets
 * aside those without a usable package. LoadPackages builds the link list; an immediate load goes
 * straight to finishLoading, while a deferred one is queued with the resource manager and judged
 * by Update. doneCheck asks the manager to remove the holder once no load is pending.
 */
#include "engine/res/packagesholder.h"

#include "engine/core/log.h"

#include <algorithm>
#include <cstring>

namespace mwk::res {

namespace {

core::CLog* log() { return core::CLog::Instance(); }

const char* kAbnormal =
    "Abnormal usage of resources subsystem. One of your objects has link to the package which had been deleted";

bool contains(const std::vector<CFixedString88>& names, const CFixedString88& name) {
    return std::any_of(names.begin(), names.end(), [&](const CFixedString88& n) { return n == name; });
}

}  // namespace

CPackagesHolder::~CPackagesHolder() {
    if (CResourceManager* rm = CResourceManager::GetInstance()) rm->UnregisterHolder(this, true);
}

void CPackagesHolder::OnPackagesLoad(bool) {}
void CPackagesHolder::OnPackagesRelease() {}
void CPackagesHolder::OnPackagesLoaded() {}
void CPackagesHolder::OnReserved() {}
void CPackagesHolder::OnHolderRegistered() {}
void CPackagesHolder::OnHolderUnregistered() {}

bool CPackagesHolder::AddPackageNames(const char* text) {
    std::string_view all = text ? text : "";
    bool added = false;
    std::size_t start = 0;
    // After the last word `start` becomes size + 1, which ends the loop. Neighbouring spaces give
    // empty words, which are skipped.
    while (start <= all.size()) {
        std::size_t space = all.find(' ', start);
        if (space == std::string_view::npos) space = all.size();
        std::string_view word = all.substr(start, space - start);
        start = space + 1;
        if (word.empty()) continue;
        CFixedString88 name(word);  // a longer word is cut and logged
        // The stored, possibly cut form is compared, so two long words that are cut to the same
        // text count as one name.
        if (contains(m_Names, name)) continue;
        m_Names.push_back(name);
        added = true;
    }
    if (added) refreshNames();
    return added;
}

void CPackagesHolder::SetPackageNames(const char* text) {
    m_Names.clear();
    AddPackageNames(text);
}

// Without a resource manager every name counts as missing. A list that already exists was built
// from the earlier names, so a deferred load replaces it.
void CPackagesHolder::refreshNames() {
    CResourceManager* rm = CResourceManager::GetInstance();
    for (const CFixedString88& name : m_Names) {
        bool usable = false;
        if (rm) {
            auto it = rm->FindContainer(name, false);
            usable = it != rm->GetPackages().end() && (*it)->GetState() != CPackage::kUnusable;
        }
        if (!usable) {
            log()->LogMessage("res", 3, "Can not find package '%s'", name.c_str());
            m_MissingNames.push_back(name);
        }
    }
    if (m_Packages) LoadPackages(true);
    Update();
}

std::vector<CFixedString88> CPackagesHolder::effectiveNames() const {
    if (m_MissingNames.empty()) return m_Names;
    std::vector<CFixedString88> out;
    for (const CFixedString88& name : m_Names) {
        if (!contains(m_MissingNames, name)) out.push_back(name);
    }
    return out;
}

void CPackagesHolder::LoadPackages(bool deferred) {
    m_Loaded = false;
    m_Packages = std::make_shared<CPackagePrefetchCtx>();
    AcquirePackageList(effectiveNames(), &m_Packages);
    OnPackagesLoad(deferred);
    if (deferred) {
        if (CResourceManager* rm = CResourceManager::GetInstance()) rm->QueueHolderForUpdate(this);
        return;
    }
    finishLoading();
}

void CPackagesHolder::finishLoading() {
    std::shared_ptr<CPackagePrefetchCtx> list = m_Packages;  // hooks may replace ours
    for (const auto& weak : list->m_Packages) {
        if (auto package = weak.lock()) {
            package->Update();
        } else {
            log()->LogMessage("res", 3, "%s", kAbnormal);
        }
    }
    // Set before the hook, so that OnPackagesLoaded finds IsLoaded() true.
    m_Loaded = true;
    OnPackagesLoaded();
}

// With no list yet this is a whole immediate load; otherwise it finishes the one that was started.
void CPackagesHolder::CompleteLoading() {
    if (!m_Packages) {
        LoadPackages(false);
        return;
    }
    finishLoading();
    doneCheck();
}

void CPackagesHolder::ReleasePackages() {
    // The hook runs first, while the package list can still be read.
    OnPackagesRelease();
    m_Packages.reset();
    doneCheck();
}

void CPackagesHolder::doneCheck() {
    if (!m_Packages || m_Loaded) {
        if (CResourceManager* rm = CResourceManager::GetInstance()) rm->QueueHolderForRemoval(this);
    }
}

void CPackagesHolder::Update() {
    if (m_Packages) {
        std::shared_ptr<CPackagePrefetchCtx> list = m_Packages;
        // Stays true for an empty list, which therefore counts as loaded. The first package in
        // another state ends the scan.
        bool all = true;
        for (const auto& weak : list->m_Packages) {
            auto package = weak.lock();
            if (!package) {
                log()->LogMessage("res", 3, "%s", kAbnormal);
                continue;
            }
            if (package->GetState() != CPackage::kLoaded) {
                all = false;
                break;
            }
        }
        m_Loaded = all;
        // Runs on each tick that finds the list loaded, so an override must bear repeated calls.
        if (all) OnPackagesLoaded();
    } else {
        m_Loaded = false;
    }
    doneCheck();
}

}  // namespace mwk::res
