// Movable memory blocks and the clipboard: the desktop's through SDL, else one in the process.
#include "window_internal.h"

#include <SDL.h>

#include <cstring>
#include <map>
#include <memory>

using namespace compat::detail;

namespace {

// A memory block whose own address serves as the handle that GlobalAlloc returns.
struct Block {
    std::vector<unsigned char> bytes;
    int locks = 0;
};

// Recursive because GetClipboardData holds it while TextBlock calls GlobalAlloc, which takes it
// again.
std::recursive_mutex g_clipMutex;
// Owns every block, keyed by its address, so a stale or foreign handle is caught by lookup and not
// dereferenced.
std::map<HGLOBAL, std::unique_ptr<Block>> g_blocks;
std::map<UINT, HGLOBAL> g_clipboard;  // format -> block owned by the clipboard
bool g_open = false;
HWND g_owner = nullptr;

Block* FindBlock(HGLOBAL mem) {
    auto it = g_blocks.find(mem);
    return it == g_blocks.end() ? nullptr : it->second.get();
}

// The caller must hold g_clipMutex. Handles that GetClipboardData gave out earlier die here with
// their blocks.
void FreeClipboardData() {
    for (auto& [format, mem] : g_clipboard) g_blocks.erase(mem);
    g_clipboard.clear();
}

bool UseDesktop() { return SdlActive() && SdlIsReal(); }

// The extra character carries the terminating null, so "ab" takes three wide characters.
HGLOBAL TextBlock(const std::wstring& text) {
    HGLOBAL mem = GlobalAlloc(GMEM_MOVEABLE, (text.size() + 1) * sizeof(wchar_t));
    if (!mem) return nullptr;
    std::memcpy(FindBlock(mem)->bytes.data(), text.c_str(), (text.size() + 1) * sizeof(wchar_t));
    return mem;
}

// Stops at the first null or at the end of the block, so data set without a terminator is not read
// past its end. Odd bytes too few for a whole character are ignored.
std::wstring BlockText(const Block& b) {
    const wchar_t* p = reinterpret_cast<const wchar_t*>(b.bytes.data());
    size_t n = b.bytes.size() / sizeof(wchar_t);
    size_t len = 0;
    while (len < n && p[len]) ++len;
    return std::wstring(p, len);
}

}  // namespace

HGLOBAL GlobalAlloc(UINT flags, SIZE_T bytes) {
    std::lock_guard lock(g_clipMutex);
    auto block = std::make_unique<Block>();
    // A request for 0 bytes gives a block of 1, and GlobalSize then reports 1.
    block->bytes.assign(bytes == 0 ? 1 : bytes, 0);  // zeroed whatever the flags say
    (void)flags;
    // Taken before the move below, which leaves the local pointer null.
    HGLOBAL h = block.get();
    g_blocks[h] = std::move(block);
    return h;
}

LPVOID GlobalLock(HGLOBAL mem) {
    std::lock_guard lock(g_clipMutex);
    Block* b = FindBlock(mem);
    if (!b) {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    b->locks++;
    return b->bytes.data();
}

// TRUE means that locks remain. After two locks the first unlock gives TRUE and the second FALSE;
// a further one also gives FALSE and the count stays at 0.
BOOL GlobalUnlock(HGLOBAL mem) {
    std::lock_guard lock(g_clipMutex);
    Block* b = FindBlock(mem);
    if (!b || b->locks == 0) return FALSE;
    return --b->locks > 0 ? TRUE : FALSE;
}

SIZE_T GlobalSize(HGLOBAL mem) {
    std::lock_guard lock(g_clipMutex);
    Block* b = FindBlock(mem);
    return b ? b->bytes.size() : 0;
}

// Null means success; a handle that could not be freed is returned to the caller.
HGLOBAL GlobalFree(HGLOBAL mem) {
    std::lock_guard lock(g_clipMutex);
    for (auto& [format, owned] : g_clipboard)
        if (owned == mem) return mem;  // the clipboard's own: not freed by others
    if (!g_blocks.erase(mem)) return mem;
    return nullptr;
}

BOOL OpenClipboard(HWND owner) {
    std::lock_guard lock(g_clipMutex);
    if (g_open) {
        SetLastError(ERROR_ACCESS_DENIED);
        return FALSE;
    }
    g_open = true;
    g_owner = owner;
    return TRUE;
}

// The data stays in g_clipboard, so the next opener can read it.
BOOL CloseClipboard() {
    std::lock_guard lock(g_clipMutex);
    if (!g_open) return FALSE;
    g_open = false;
    g_owner = nullptr;
    return TRUE;
}

BOOL EmptyClipboard() {
    std::lock_guard lock(g_clipMutex);
    if (!g_open) {
        SetLastError(ERROR_ACCESS_DENIED);
        return FALSE;
    }
    FreeClipboardData();
    // Without this the desktop's old text would still be reported as available.
    if (UseDesktop()) SDL_SetClipboardText("");
    return TRUE;
}

BOOL IsClipboardFormatAvailable(UINT format) {
    std::lock_guard lock(g_clipMutex);
    if (format == CF_UNICODETEXT && UseDesktop()) return SDL_HasClipboardText() ? TRUE : FALSE;
    return g_clipboard.count(format) ? TRUE : FALSE;
}

// The returned block stays the clipboard's property. Each read of desktop text replaces the block
// of the previous read, so an earlier text handle is no longer valid.
HANDLE GetClipboardData(UINT format) {
    std::lock_guard lock(g_clipMutex);
    if (!g_open) {
        SetLastError(ERROR_ACCESS_DENIED);
        return nullptr;
    }
    if (format == CF_UNICODETEXT && UseDesktop()) {
        if (!SDL_HasClipboardText()) return nullptr;
        char* text = SDL_GetClipboardText();
        std::wstring wide = FromUtf8(text ? text : "");
        SDL_free(text);
        auto it = g_clipboard.find(format);
        if (it != g_clipboard.end()) g_blocks.erase(it->second);
        HGLOBAL mem = TextBlock(wide);
        if (mem) g_clipboard[format] = mem;
        return mem;
    }
    auto it = g_clipboard.find(format);
    return it == g_clipboard.end() ? nullptr : it->second;
}

// On success the clipboard takes over the block, and GlobalFree then refuses it. On failure it
// stays with the caller.
HANDLE SetClipboardData(UINT format, HANDLE mem) {
    std::lock_guard lock(g_clipMutex);
    if (!g_open) {
        SetLastError(ERROR_ACCESS_DENIED);
        return nullptr;
    }
    Block* b = FindBlock(mem);
    if (!b) {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    auto it = g_clipboard.find(format);
    // Setting the same handle twice must not erase the block that is about to be stored.
    if (it != g_clipboard.end() && it->second != mem) g_blocks.erase(it->second);
    g_clipboard[format] = mem;
    if (format == CF_UNICODETEXT && UseDesktop()) SDL_SetClipboardText(ToUtf8(BlockText(*b)).c_str());
    return mem;
}

namespace compat::detail {

// Blocks that were allocated but not handed to the clipboard stay alive.
void ResetClipboard() {
    std::lock_guard lock(g_clipMutex);
    FreeClipboardData();
    g_open = false;
    g_owner = nullptr;
}

}  // namespace compat::detail
