// Shader program pairs: an optional vertex and an optional pixel program compiled from
// HLSL text, identified by an asset id. A shader without programs leaves drawing to the
// fixed-function texture stages. The compiled code is kept for the shader's life, so the
// device objects can be made again after a device loss without compiling.
#pragma once

#include "engine/core/fixedstring.h"

#include <d3d9.h>
#include <d3dx9.h>

#include <cstdint>
#include <string>

namespace mwk::res {

// The six texts of a built-in shader; any may be empty.
struct CShaderSourceSet {
    std::string vertexSource;
    std::string fragmentSource;
    std::string vertexEntry;
    std::string vertexProfile;
    std::string fragmentEntry;
    std::string fragmentProfile;
};

}  // namespace mwk::res

namespace mwk::graphics {

class CShader {
public:
    CShader(const char* id, bool reload);
    virtual ~CShader();
    CShader(const CShader&) = delete;
    CShader& operator=(const CShader&) = delete;

    virtual void ResetConstants(bool vertex) = 0;
    virtual void ReleaseAll() = 0;
    // Makes missing device objects from the kept code.
    virtual void Restore() = 0;
    virtual void ReleaseDeviceObjects();
    virtual bool IsAvailable() const { return true; }
    // Null texts and entries are absent; absent entries and profiles take defaults.
    virtual bool Load(const char* vertexText, const char* fragmentText, const char* vertexEntry,
                      const char* vertexProfile, const char* fragmentEntry, const char* fragmentProfile) = 0;

    // Loads once (again only with the reload flag); empty texts count as absent. False
    // when nothing was loaded.
    bool LoadFromSourceSet(const res::CShaderSourceSet& sources);
    // Texts with their lengths; a null text is absent.
    bool LoadFromText(const char* vertexText, std::size_t vertexLength, const char* fragmentText,
                      std::size_t fragmentLength, const char* vertexEntry, const char* vertexProfile,
                      const char* fragmentEntry, const char* fragmentProfile);

    const core::CFixedString88& GetId() const { return m_Id; }
    bool IsLoaded() const { return m_Loaded; }
    bool WantsTexScale() const { return m_TexScaleWanted; }
    void SetWantsTexScale(bool wanted) { m_TexScaleWanted = wanted; }
    bool VertexConstantsSet() const { return m_VertexConstantsSet; }
    bool PixelConstantsSet() const { return m_PixelConstantsSet; }
    void SetVertexConstantsSet(bool set) { m_VertexConstantsSet = set; }
    void SetPixelConstantsSet(bool set) { m_PixelConstantsSet = set; }
    std::uint32_t GetConstantWrites() const { return m_ConstantWrites; }
    void CountConstantWrite() { ++m_ConstantWrites; }

    // Calls `fn` for every live shader (the built-in shaders service walks them).
    template <class F>
    static void ForEachShader(F&& fn);

protected:
    void ClearConstantsSet() { m_VertexConstantsSet = m_PixelConstantsSet = false; }

    core::CFixedString88 m_Id;
    bool m_Reload = false;
    bool m_Loaded = false;
    bool m_TexScaleWanted = false;
    bool m_VertexConstantsSet = false;
    bool m_PixelConstantsSet = false;
    std::uint32_t m_ConstantWrites = 0;

private:
    bool guardLoad();
    static void visitAll(void (*fn)(CShader*, void*), void* context);
};

class CD3D9Shader : public CShader {
public:
    CD3D9Shader(const char* id, bool reload);
    ~CD3D9Shader() override;

    void ResetConstants(bool vertex) override;
    void ReleaseAll() override;
    void Restore() override;
    void ReleaseDeviceObjects() override;
    bool Load(const char* vertexText, const char* fragmentText, const char* vertexEntry, const char* vertexProfile,
              const char* fragmentEntry, const char* fragmentProfile) override;

    IDirect3DVertexShader9* GetVertexShader() const { return m_VertexShader; }
    IDirect3DPixelShader9* GetPixelShader() const { return m_PixelShader; }
    ID3DXBuffer* GetVertexCode() const { return m_VertexCode; }
    ID3DXBuffer* GetPixelCode() const { return m_PixelCode; }
    ID3DXConstantTable* GetVertexConstants() const { return m_VertexConstants; }
    ID3DXConstantTable* GetPixelConstants() const { return m_PixelConstants; }

private:
    IDirect3DVertexShader9* m_VertexShader = nullptr;
    ID3DXBuffer* m_VertexCode = nullptr;
    ID3DXConstantTable* m_VertexConstants = nullptr;
    IDirect3DPixelShader9* m_PixelShader = nullptr;
    ID3DXBuffer* m_PixelCode = nullptr;
    ID3DXConstantTable* m_PixelConstants = nullptr;
};

// Sets the pixel constant `name` of a shader to two floats; false without a shader, a
// pixel constant table or a device, or when the table refuses.
bool SetPixelConstantFloat2(CShader* shader, const char* name, float x, float y);

template <class F>
void CShader::ForEachShader(F&& fn) {
    visitAll([](CShader* s, void* c) { (*static_cast<F*>(c))(s); }, &fn);
}

}  // namespace mwk::graphics
