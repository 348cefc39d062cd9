// The factory of "Shader" assets (HLSL source files with entries and profiles) and the
// keeper of the eight built-in shaders, made on first request. While it lives it is the
// renderer's and the effects' source of shaders.
#pragma once

#include "engine/graphics/builtinshaders.h"
#include "engine/graphics/services.h"
#include "engine/graphics/shader.h"
#include "engine/res/resourcefactory.h"

#include <memory>
#include <vector>

namespace mwk::graphics {
class CRenderer;
}

namespace mwk::res {

// Byte layout of a shader descriptor image after the base part (see docs/formats.md).
namespace shaderdescimage {
constexpr std::size_t kVertexEntry = descimage::kBaseSize;  // four fixed strings of capacity 88
constexpr std::size_t kVertexProfile = kVertexEntry + 96;
constexpr std::size_t kFragmentEntry = kVertexProfile + 96;
constexpr std::size_t kFragmentProfile = kFragmentEntry + 96;
constexpr std::size_t kFragmentOnly = kFragmentProfile + 96;  // u32: 1 when file is the pixel program
constexpr std::size_t kSize = kFragmentOnly + 4;  // 884
}  // namespace shaderdescimage

class CShaderAssetDesc : public CXmlAssetDesc {
public:
    using CXmlAssetDesc::CXmlAssetDesc;
    const void* GetObjectSize(std::uint32_t& size) const override;
    bool ReadTypeKeys(core::CXmlParseRecord* records, int depth, const core::CStringRef& name,
                      const core::CStringRef& value, bool utf8) override;
    bool Equals(const CXmlAssetDesc& other) const override;
    bool ReadImage(const bin::CReader& image) override;
    void WriteImage(bin::CWriter& out) const override;
    // A pixel program without a vertex program moves to the first file name: containers
    // read the second file only after a first one.
    bool OnProfileMatched() override;

    CFixedString88 m_VertexEntry;
    CFixedString88 m_VertexProfile;
    CFixedString88 m_FragmentEntry;
    CFixedString88 m_FragmentProfile;
    bool m_FragmentOnly = false;
};

class CShadersFactory : public CResourceFactory, public graphics::IShadersFactoryServices {
public:
    CShadersFactory();
    ~CShadersFactory() override;

    static CShadersFactory* GetInstance();

    ResultCode GetAssetDependencies(std::list<CFixedString88>& ids, const CFixedString88& key) override;
    ResultCode OnNewResource(CXmlAssetDesc* desc, CAssetData* data) override;
    bool HasResource(const CFixedString88& id) override;
    CXmlAssetDesc* CreateAssetDesc(const CFixedString88& id, const CFixedString88& profile,
                                   const CFixedString88& type) override;
    ResultCode ReleaseResource(const CFixedString88& id) override;
    ResultCode ReleaseAll() override;

    std::weak_ptr<graphics::CShader> GetShader(const CFixedString88& id) override;
    std::shared_ptr<graphics::CShader> GetTexturedShader() override;
    std::shared_ptr<graphics::CShader> GetSimpleShader() override;
    std::shared_ptr<graphics::CShader> GetMaskShader() override;
    std::shared_ptr<graphics::CShader> GetGaussianBlurShader() override;
    std::shared_ptr<graphics::CShader> GetOutlineShader() override;
    std::shared_ptr<graphics::CShader> GetGrayscaleShader() override;
    std::shared_ptr<graphics::CShader> GetSaturationShader() override;
    std::shared_ptr<graphics::CShader> GetColorizeShader() override;
    void ReleaseShaders(bool keepDevice) override;

    // The renderer whose render state ReleaseAll resets (not owned; may be null).
    void SetRenderer(graphics::CRenderer* renderer) { m_Renderer = renderer; }
    std::size_t GetShaderCount() const { return m_Shaders.size(); }

private:
    std::shared_ptr<graphics::CShader> builtin(graphics::EBuiltinShader which);
    std::shared_ptr<graphics::CShader> find(const CFixedString88& id) const;

    std::vector<std::shared_ptr<graphics::CShader>> m_Shaders;
    std::shared_ptr<graphics::CShader> m_Builtins[8];
    graphics::CRenderer* m_Renderer = nullptr;
};

}  // namespace mwk::res
