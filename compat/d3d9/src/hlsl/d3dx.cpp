// D3DXCompileShader, its buffers and constant tables, and the device's pixel-program
// runner over the interpreter.
#include <atomic>
#include <cstring>
#include <list>
#include <mutex>
#include <string>
#include <vector>

#include "d3dx9.h"
#include "builtin_kernels.h"
#include "d3dx9/hooks.h"
#include "hlsl/hlsl.h"

namespace {

// Nobody asks these objects for other interfaces.
HRESULT noInterface(void** object) {
    if (object) *object = nullptr;
    return E_NOINTERFACE;
}

// Byte block with a COM reference count. The count starts at 1, which belongs to whoever called
// new, and the private destructor leaves Release as the way to destroy it.
class Buffer final : public ID3DXBuffer {
public:
    explicit Buffer(std::vector<std::uint8_t> bytes) : m_bytes(std::move(bytes)) {}
    HRESULT QueryInterface(REFIID, void** object) override { return noInterface(object); }
    ULONG AddRef() override { return ++m_refs; }
    ULONG Release() override {
        ULONG n = --m_refs;
        if (n == 0) delete this;
        return n;
    }
    // data() of an empty vector may be non-null, so the empty case is spelled out.
    LPVOID GetBufferPointer() override { return m_bytes.empty() ? nullptr : m_bytes.data(); }
    DWORD GetBufferSize() override { return static_cast<DWORD>(m_bytes.size()); }

private:
    ~Buffer() override = default;
    std::atomic<ULONG> m_refs{1};
    std::vector<std::uint8_t> m_bytes;
};

// Copies the bytes, so the source may be freed as soon as this returns. data must point to at
// least size readable bytes.
ID3DXBuffer* makeBuffer(const void* data, std::size_t size) {
    const auto* p = static_cast<const std::uint8_t*>(data);
    return new Buffer(std::vector<std::uint8_t>(p, p + size));
}

D3DXPARAMETER_CLASS toClass(hlsl::ParamClass c) {
    switch (c) {
    case hlsl::ParamClass::Scalar: return D3DXPC_SCALAR;
    case hlsl::ParamClass::Vector: return D3DXPC_VECTOR;
    case hlsl::ParamClass::MatrixRows: return D3DXPC_MATRIX_ROWS;
    case hlsl::ParamClass::MatrixColumns: return D3DXPC_MATRIX_COLUMNS;
    case hlsl::ParamClass::Object: return D3DXPC_OBJECT;
    case hlsl::ParamClass::Struct: return D3DXPC_STRUCT;
    }
    // Reached just for a value outside the enumerators, since the switch returns for those it
    // lists.
    return D3DXPC_SCALAR;
}

D3DXPARAMETER_TYPE toType(hlsl::ParamType t) {
    switch (t) {
    case hlsl::ParamType::Void: return D3DXPT_VOID;
    case hlsl::ParamType::Bool: return D3DXPT_BOOL;
    case hlsl::ParamType::Int: return D3DXPT_INT;
    case hlsl::ParamType::Float: return D3DXPT_FLOAT;
    case hlsl::ParamType::Sampler: return D3DXPT_SAMPLER;
    case hlsl::ParamType::Sampler2D: return D3DXPT_SAMPLER2D;
    }
    return D3DXPT_VOID;
}

D3DXREGISTER_SET toSet(hlsl::RegisterSet s) {
    switch (s) {
    case hlsl::RegisterSet::Bool: return D3DXRS_BOOL;
    case hlsl::RegisterSet::Int4: return D3DXRS_INT4;
    case hlsl::RegisterSet::Float4: return D3DXRS_FLOAT4;
    case hlsl::RegisterSet::Sampler: return D3DXRS_SAMPLER;
    }
    return D3DXRS_FLOAT4;
}

// Answers queries about a compiled program's constants and uploads values for them. A handle is
// the address of an entry in m_constants, so it is valid only for this table and only while the
// table lives.
class ConstantTable final : public ID3DXConstantTable {
public:
    explicit ConstantTable(std::vector<hlsl::ConstantDesc> constants) : m_constants(std::move(constants)) {}

    HRESULT QueryInterface(REFIID, void** object) override { return noInterface(object); }
    ULONG AddRef() override { return ++m_refs; }
    ULONG Release() override {
        ULONG n = --m_refs;
        if (n == 0) delete this;
        return n;
    }
    LPVOID GetBufferPointer() override { return nullptr; }
    DWORD GetBufferSize() override { return 0; }

    D3DXHANDLE GetConstantByName(D3DXHANDLE parent, LPCSTR name) override {
        // Constants form a flat list with no members to look up, so a request below a parent
        // handle finds nothing.
        if (parent || !name) return nullptr;
        for (const auto& c : m_constants)
            if (c.name == name) return reinterpret_cast<D3DXHANDLE>(&c);
        return nullptr;
    }

    HRESULT GetConstantDesc(D3DXHANDLE h, D3DXCONSTANT_DESC* desc, UINT* count) override {
        const hlsl::ConstantDesc* c = find(h);
        if (!c || !desc) return D3DERR_INVALIDCALL;
        // Filled in a local first, so the caller's struct changes in a single assignment once the
        // handle has been accepted.
        D3DXCONSTANT_DESC d{};
        // Name and DefaultValue point into this table's own storage; the caller must not use them
        // after the last Release.
        d.Name = c->name.c_str();
        d.RegisterSet = toSet(c->registerSet);
        d.RegisterIndex = c->registerIndex;
        d.RegisterCount = c->registerCount;
        d.Class = toClass(c->cls);
        d.Type = toType(c->type);
        d.Rows = c->rows;
        d.Columns = c->columns;
        d.Elements = c->elements;
        d.StructMembers = 0;
        // Sizes are in bytes: four for each component, and a flat four for a sampler.
        d.Bytes = c->registerSet == hlsl::RegisterSet::Sampler ? 4 : c->componentCount() * 4;
        d.DefaultValue = c->defaultValue.empty() ? nullptr : c->defaultValue.data();
        *desc = d;
        if (count) *count = 1;
        return D3D_OK;
    }

    // Uploads the default of each constant that has one. The first failing device call ends the
    // loop, and defaults uploaded before it stay in place.
    HRESULT SetDefaults(IDirect3DDevice9* device) override {
        if (!device) return D3DERR_INVALIDCALL;
        for (const auto& c : m_constants) {
            if (c.defaultValue.empty()) continue;
            // The device reads four floats per register, so a non-empty defaultValue has to hold
            // registerCount * 4 floats.
            HRESULT hr = device->SetPixelShaderConstantF(c.registerIndex, c.defaultValue.data(), c.registerCount);
            if (FAILED(hr)) return hr;
        }
        return D3D_OK;
    }

    HRESULT SetInt(IDirect3DDevice9* device, D3DXHANDLE h, INT n) override {
        // Values travel as floats, which represent integers exactly up to 16777216 in magnitude;
        // larger ones may be rounded.
        float f = static_cast<float>(n);
        return set(device, h, &f, 1);
    }
    HRESULT SetFloat(IDirect3DDevice9* device, D3DXHANDLE h, float f) override { return set(device, h, &f, 1); }
    HRESULT SetVector(IDirect3DDevice9* device, D3DXHANDLE h, const D3DXVECTOR4* v) override {
        if (!v) return D3DERR_INVALIDCALL;
        const float f[4] = {v->x, v->y, v->z, v->w};
        return set(device, h, f, 4);
    }
    HRESULT SetFloatArray(IDirect3DDevice9* device, D3DXHANDLE h, const float* values, UINT count) override {
        // A null array is accepted when count is 0; set then checks the device and handle and
        // uploads nothing.
        if (!values && count) return D3DERR_INVALIDCALL;
        return set(device, h, values, count);
    }

private:
    ~ConstantTable() override = default;

    // Only addresses of our own entries are handles; nothing else is dereferenced.
    const hlsl::ConstantDesc* find(D3DXHANDLE h) const {
        for (const auto& c : m_constants)
            if (reinterpret_cast<D3DXHANDLE>(&c) == h) return &c;
        return nullptr;
    }

    // Common path of the setters: checks the handle, packs the values into registers and uploads
    // just the registers they reach. Five floats for an array of two four-column vectors fill
    // register 0 and the first lane of register 1; the other three lanes of register 1 are
    // uploaded as zero.
    HRESULT set(IDirect3DDevice9* device, D3DXHANDLE h, const float* values, UINT count) {
        const hlsl::ConstantDesc* c = find(h);
        if (!device || !c || c->registerSet != hlsl::RegisterSet::Float4) return D3DERR_INVALIDCALL;
        if (count == 0) return D3D_OK;
        std::vector<float> regs;
        unsigned n = hlsl::packConstant(*c, values, count, regs);
        // Nothing could be packed, for example for a constant with zero rows; this counts as
        // success and the device is not called.
        if (n == 0) return D3D_OK;
        return device->SetPixelShaderConstantF(c->registerIndex, regs.data(), n);
    }

    std::atomic<ULONG> m_refs{1};
    // Const because handles are element addresses: adding, removing or reordering entries would
    // invalidate those already given out.
    const std::vector<hlsl::ConstantDesc> m_constants;
};

// ---- the device's pixel-program runner -------------------------------------------------

class SamplerAdapter final : public hlsl::TextureSampler {
public:
    // Keeps a reference, not a copy, so the adapter must not outlive the sampler. Run creates one
    // on the stack for each pixel.
    explicit SamplerAdapter(const compat::d3d9::ITextureSampler& s) : m_s(s) {}
    void sample(unsigned stage, float u, float v, float rgba[4]) override {
        if (stage >= 8) {  // the device has eight samplers
            // Other stages read as opaque black.
            rgba[0] = rgba[1] = rgba[2] = 0.0f;
            rgba[3] = 1.0f;
            return;
        }
        m_s.Sample(stage, u, v, rgba);
    }

private:
    const compat::d3d9::ITextureSampler& m_s;
};

// Source of a distinct number for each BoundProgram. The increment comes before the read, so the
// first serial is 1 and 0 can mean that a thread has loaded nothing yet.
std::atomic<std::uint64_t> g_bindSerial{0};

// One program tied to one set of constants for drawing. The constants are kept as a raw pointer
// and are read when a thread first runs this object, not when it is bound, so the array must stay
// alive and unchanged until drawing ends. A non-null pointer must lead to kPixelConstantRegisters
// rows of four floats.
class BoundProgram final : public compat::d3d9::IPixelProgram {
public:
    BoundProgram(std::shared_ptr<const hlsl::Program> program, const float (*constants)[4],
                 std::unique_ptr<compat::d3d9::PixelKernel> kernel)
        : m_program(std::move(program)), m_constants(constants), m_serial(++g_bindSerial), m_kernel(std::move(kernel)) {}

    const compat::d3d9::PixelKernel* Kernel() const override { return m_kernel.get(); }

    // Runs on several worker threads at once: each thread keeps its own executor and
    // loads this draw's constants into it once.
    void Run(const compat::d3d9::PixelInput& in, const compat::d3d9::ITextureSampler& samplers,
             float out[4]) const override {
        // These belong to the thread and are shared by all BoundPrograms that run on it, which is
        // why the serial must be checked on each call.
        thread_local std::unique_ptr<hlsl::Executor> executor;
        thread_local std::uint64_t loaded = 0;
        thread_local hlsl::PixelInput input;
        // Compares serials instead of object addresses, because a new BoundProgram may be
        // allocated where a destroyed one used to be and would then wrongly pass as already
        // loaded.
        if (loaded != m_serial) {
            // The same program bound again with other constants keeps its executor and its
            // register storage. The executor shares ownership of its program, so this address
            // cannot have been reused by another one.
            if (!executor || &executor->program() != m_program.get())
                executor = std::make_unique<hlsl::Executor>(m_program);
            executor->setConstants(m_constants ? &m_constants[0][0] : nullptr,
                                   m_constants ? compat::d3d9::kPixelConstantRegisters : 0);
            loaded = m_serial;
        }
        // Just texture coordinate 0 is supplied. Its missing lanes get z = 0 and w = 1, and the
        // other coordinate sets keep the values input was created with.
        input.texcoord[0][0] = in.texcoord[0];
        input.texcoord[0][1] = in.texcoord[1];
        input.texcoord[0][2] = 0.0f;
        input.texcoord[0][3] = 1.0f;
        std::memcpy(input.color[0], in.color0, sizeof(in.color0));
        std::memcpy(input.color[1], in.color1, sizeof(in.color1));
        input.vpos[0] = in.vpos[0];
        input.vpos[1] = in.vpos[1];
        SamplerAdapter sampler(samplers);
        // run returns false when the program discards the pixel and leaves out unwritten, so the
        // zeros are filled in here.
        if (!executor->run(input, sampler, out)) out[0] = out[1] = out[2] = out[3] = 0.0f;
    }

private:
    std::shared_ptr<const hlsl::Program> m_program;
    const float (*m_constants)[4];
    std::uint64_t m_serial;
    std::unique_ptr<compat::d3d9::PixelKernel> m_kernel;  // null: the interpreter draws
};

// Turns program tokens into BoundPrograms. Decoding is cached by code, while each Bind makes a new
// BoundProgram with its own serial, so threads load the constants afresh after each Bind.
class Runner final : public compat::d3d9::IPixelProgramRunner {
public:
    std::shared_ptr<const compat::d3d9::IPixelProgram> Bind(const DWORD* tokens, std::size_t count,
                                                           const float (*constants)[4]) override {
        // Null tells the caller that there is no program to run; the same result follows when the
        // tokens cannot be decoded.
        if (!tokens || count == 0) return nullptr;
        auto program = decode(tokens, count);
        if (!program) return nullptr;
        // Asked for on each Bind and kept out of the cache, since the description is given the
        // constants as well as the code.
        auto kernel = hlsl::describeKernel(reinterpret_cast<const std::uint32_t*>(tokens), count, constants);
        return std::make_shared<BoundProgram>(std::move(program), constants, std::move(kernel));
    }

private:
    // Decoded programs by code content, most recent first.
    std::shared_ptr<const hlsl::Program> decode(const DWORD* tokens, std::size_t count) {
        // Held through the search, the reordering and the decoding, so two threads binding the
        // same new code cannot both add it.
        std::lock_guard<std::mutex> lock(m_mutex);
        for (auto it = m_cache.begin(); it != m_cache.end(); ++it) {
            // The length is compared first, which keeps memcmp inside both arrays. Comparing the
            // whole code means two different programs cannot be confused.
            if (it->code.size() == count && std::memcmp(it->code.data(), tokens, count * sizeof(DWORD)) == 0) {
                // splice relinks the node without copying the entry, making this program the last
                // candidate for removal.
                m_cache.splice(m_cache.begin(), m_cache, it);
                return m_cache.front().program;
            }
        }
        auto program = hlsl::Program::load(tokens, count);
        // Failures are not cached, so the same bad tokens are decoded again on the next Bind.
        if (!program) return nullptr;
        m_cache.push_front({std::vector<DWORD>(tokens, tokens + count), program});
        // The 65th distinct program pushes out the one unused for longest. BoundPrograms still
        // using it hold their own shared_ptr and are unaffected.
        if (m_cache.size() > kCacheSize) m_cache.pop_back();
        return program;
    }

    static constexpr std::size_t kCacheSize = 64;
    struct Entry {
        std::vector<DWORD> code;
        std::shared_ptr<const hlsl::Program> program;
    };
    std::mutex m_mutex;
    std::list<Entry> m_cache;
};

// Creates the runner on first use, which C++ makes safe between threads, and returns that same
// object afterwards so that its cache is shared.
std::shared_ptr<compat::d3d9::IPixelProgramRunner> sharedRunner() {
    static std::shared_ptr<compat::d3d9::IPixelProgramRunner> runner = compat::d3dx::MakePixelProgramRunner();
    return runner;
}

}  // namespace

namespace compat::d3dx {

std::shared_ptr<compat::d3d9::IPixelProgramRunner> MakePixelProgramRunner() { return std::make_shared<Runner>(); }

// Can be repeated at will: each call passes the same runner, so programs already decoded stay
// cached.
void InstallPixelProgramRunner() { compat::d3d9::SetPixelProgramRunner(sharedRunner()); }

}  // namespace compat::d3dx

HRESULT D3DXCompileShader(LPCSTR srcData, UINT srcDataLen, const D3DXMACRO* defines, LPD3DXINCLUDE include,
                          LPCSTR functionName, LPCSTR profile, DWORD flags, LPD3DXBUFFER* shader,
                          LPD3DXBUFFER* errorMsgs, LPD3DXCONSTANTTABLE* constantTable) {
    (void)include;
    (void)flags;
    // Cleared before any check, so on failure the caller finds null in each output except the
    // error text.
    if (shader) *shader = nullptr;
    if (errorMsgs) *errorMsgs = nullptr;
    if (constantTable) *constantTable = nullptr;
    auto fail = [&](const std::string& text) {
        // The extra byte includes the terminating zero, letting the caller read the buffer as a C
        // string.
        if (errorMsgs) *errorMsgs = makeBuffer(text.c_str(), text.size() + 1);
        return E_FAIL;
    };
    if (!srcData || !profile) return fail("error: no source text or no profile\n");
    // A macro list ends with an entry whose Name is null, so a list holding just that entry is
    // accepted as empty.
    if (defines && defines->Name) return fail("error: macro definitions are not supported\n");
    // The text ends at srcDataLen or at the first zero byte, whichever comes first, so it need not
    // be terminated.
    std::string_view text(srcData, strnlen(srcData, srcDataLen));
    hlsl::CompiledShader compiled;
    std::string errors;
    if (!hlsl::compile(text, functionName ? functionName : "main", profile, compiled, errors)) return fail(errors);
    // The size is given in bytes, four per code word. makeBuffer copies the words, so compiled may
    // go out of scope.
    if (shader) *shader = makeBuffer(compiled.code.data(), compiled.code.size() * sizeof(std::uint32_t));
    if (constantTable) *constantTable = new ConstantTable(std::move(compiled.constants));
    // Done after each successful compile, even if the caller asked for no shader buffer, so a
    // runner is in place before the program can be drawn.
    compat::d3dx::InstallPixelProgramRunner();
    return D3D_OK;
}
