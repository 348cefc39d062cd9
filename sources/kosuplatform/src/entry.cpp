#include "kosu/entry.h"

#include "kosu/entry_impl.h"

namespace kosu {

namespace detail {

KosuEntryHolder::KosuEntryHolder() {
    // The logger must outlive the holder: the holder may still report at process exit.
    diag::Logger::GetInstance();
}

KosuEntryHolder::~KosuEntryHolder() {
    std::shared_ptr<Entry> entry = Get();
    if (!entry) return;
    createCount = 0;
    KOSU_LOG(diag::LL_ERROR, "kosu::detail::KosuEntryHolder::~KosuEntryHolder") << "Kosu was not destroyed properly. Destroying it now";
    if (auto* impl = dynamic_cast<EntryImpl*>(entry.get())) impl->Shutdown();
    Set(nullptr);
}

std::shared_ptr<Entry> KosuEntryHolder::Get() const {
    std::lock_guard<std::mutex> lock(m_EntryMutex);
    return m_Entry;
}

void KosuEntryHolder::Set(std::shared_ptr<Entry> value) {
    std::shared_ptr<Entry> old;
    {
        std::lock_guard<std::mutex> lock(m_EntryMutex);
        old.swap(m_Entry);
        m_Entry = std::move(value);
    }
    // The old entry, when this was its last owner, goes outside the lock.
}

KosuEntryHolder& EntryHolderState() {
    static KosuEntryHolder holder;
    return holder;
}

void CreateKosu() {
    KosuEntryHolder& holder = EntryHolderState();
    if (++holder.createCount != 1) return;
    std::shared_ptr<Entry> held = holder.Get();
    if (held) {
        KOSU_LOG(diag::LL_ERROR, "kosu::detail::CreateKosu") << "Creating Kosu while holding pointer on it. Returning";
        return;
    }
    holder.Set(std::make_shared<EntryImpl>());
}

}  // namespace detail

void DestroyKosu() {
    detail::KosuEntryHolder& holder = detail::EntryHolderState();
    if (holder.createCount.load() < 0)
        KOSU_LOG(diag::LL_ERROR, "kosu::DestroyKosu") << "DestroyKosu() was called more times than CreateKosu()";
    if (--holder.createCount != 0) return;
    std::shared_ptr<Entry> entry = holder.Get();
    // Our copy and the holder's: anything more is somebody still holding the entry.
    if (!entry || entry.use_count() != 2)
        KOSU_LOG(diag::LL_ERROR, "kosu::DestroyKosu")
            << "Destroying Kosu while holding pointer on it. Instance of Kosu will not be valid after this moment";
    if (auto* impl = dynamic_cast<EntryImpl*>(entry.get())) impl->Shutdown();
    holder.Set(nullptr);
}

std::shared_ptr<Entry> GetKosu() { return detail::EntryHolderState().Get(); }

}  // namespace kosu
