/*
 * Hands out the codec table and counts its holders. In a module build the first holder loads the
 * shared library and the last release unloads it, with the count and the loaded pair guarded by
 * one mutex; otherwise the linked-in table is returned and a release does nothing. Each successful
 * acquire needs one release, and the holder must not use the table after it.
 */
#include "engine/core/log.h"
#include "engine/graphics/webmcodec.h"

#if defined(MWK_WEBM_MODULE)
#include <dlfcn.h>
#include <unistd.h>

#include <climits>
#include <mutex>
#include <string>
#endif

namespace mwk::graphics {

#if defined(MWK_WEBM_MODULE)

namespace {

// The folder of the running program, with its closing slash; empty when unknown.
std::string ProgramFolder() {
    char path[PATH_MAX];
    // readlink writes no terminating zero, so the string is built from the returned length.
    const ssize_t n = readlink("/proc/self/exe", path, sizeof(path) - 1);
    if (n <= 0) return {};
    const std::string program(path, static_cast<std::size_t>(n));
    const std::size_t slash = program.rfind('/');
    return slash == std::string::npos ? std::string() : program.substr(0, slash + 1);
}

struct CLoaded {
    void* module = nullptr;
    const CWebMCodec* codec = nullptr;
};

CLoaded Load() {
    // Beside the program, as the game ships; in a build with tests also where the build put
    // it, for the test programs. Both paths are fixed, never a search.
    std::string error = "no path";
    const std::string folder = ProgramFolder();
#if defined(MWK_WEBM_MODULE_PATH)
    const std::string built = MWK_WEBM_MODULE_PATH;
#else
    const std::string built;
#endif
    for (const std::string& path : {folder.empty() ? std::string() : folder + MWK_WEBM_MODULE_NAME, built}) {
        if (path.empty()) continue;
        void* module = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (module == nullptr) {
            const char* why = dlerror();
            error = why ? why : path;
            continue;
        }
        auto* get = reinterpret_cast<const CWebMCodec* (*)()>(dlsym(module, "mwk_webm_codec"));
        const CWebMCodec* codec = get != nullptr ? get() : nullptr;
        // The module stays open along with its table, since the table's functions live inside it.
        if (codec != nullptr) return {module, codec};
        error = path + ": no mwk_webm_codec";
        dlclose(module);
    }
    core::CLog::Instance()->LogMessage("graphics", 3, "Cannot load the video codec: %s", error.c_str());
    return {};
}

std::mutex g_Lock;
CLoaded g_Loaded;
int g_Holders = 0;

}  // namespace

const CWebMCodec* AcquireWebMCodec() {
    std::lock_guard<std::mutex> lock(g_Lock);
    // A failed load raises no count, so the next call tries again.
    if (g_Holders == 0) g_Loaded = Load();
    if (g_Loaded.codec == nullptr) return nullptr;
    ++g_Holders;
    return g_Loaded.codec;
}

void ReleaseWebMCodec() {
    std::lock_guard<std::mutex> lock(g_Lock);
    // A release without a holder is ignored; only the step from 1 to 0 goes on to unload.
    if (g_Holders == 0 || --g_Holders > 0) return;
    dlclose(g_Loaded.module);
    g_Loaded = {};
}

#else

const CWebMCodec* AcquireWebMCodec() { return mwk_webm_codec(); }
void ReleaseWebMCodec() {}

#endif

}  // namespace mwk::graphics
