/*
 * Turns image assets into textures over surfaces and brings a surface's pixels back once its
 * device texture is gone. OnNewResource reads only the picture header, so a surface starts with a
 * size and format, and RestoreSurface supplies the pixels later from kept memory, the asset file
 * or a picture file. Textures of loaded assets sit in m_Images, while surfaces made on request sit
 * in m_Surfaces; surfaces passed to QueueForRelease are deleted by the next Update.
 * AddTextureMemory and DecreaseTextureMemory keep the byte count that decides when
 * TrimTextureMemory drops restorable textures, oldest first. Other code reaches the factory
 * through the global instance and the renderer's services slot, both set by the constructor.
 */
#include "engine/res/graphicsfactory.h"

#include "engine/core/filemanager.h"
#include "engine/core/log.h"
#include "engine/core/textconv.h"
#include "engine/graphics/d3d9device.h"
#include "engine/graphics/surface.h"
#include "engine/misc/imagelib/imagedecoder.h"
#include "engine/misc/imagelib/pvr.h"
#include "engine/res/resourcemanager.h"

#include <algorithm>
#include <cstring>
#include <cwctype>

namespace mwk::res {

using graphics::CSurface;
using graphics::CTexture;
namespace imagelib = misc::imagelib;

namespace {

// Not an owner: the constructor stores the factory here and the destructor clears it, so whoever
// created the factory must delete it.
CGraphicsFactory* g_Instance = nullptr;

core::CLog* log() { return core::CLog::Instance(); }

std::wstring widen(const CFixedString88& text) { return core::AnsiToWide(text.Str()); }

bool isImageType(const CFixedString88& type) {
    return type == ImageTypeName() || type == AnimatedImageTypeName() || type == AnimatedImage2TypeName() ||
           type == AtlasTypeName();
}

std::vector<CFixedString88> typeNames() {
    return {ImageTypeName(), AnimatedImageTypeName(), AnimatedImage2TypeName(), AtlasTypeName()};
}

void freeData(CAssetData* data) {
    if (!data) return;
    if (CResourceManager* rm = CResourceManager::GetInstance()) {
        rm->FreeAssetData(data, true);
    } else {
        delete data;  // blocks of a caller without a resource manager are the caller's
    }
}

// Fills the descriptor's picture size and format from the header of block 0, unless they
// are all declared. 0 or 0x80000004.
ResultCode readHeader(CImageAssetDesc& d, const core::CFileData& block) {
    // One missing value is enough to read the header, and then all three are overwritten. A
    // descriptor with width 256, height 0 and format 1 takes its width from the file too.
    if (d.image_size.width != 0 && d.image_size.height != 0 && d.internal_format != 0) return kResultOk;
    const std::wstring file = widen(d.m_File);
    std::uint32_t width = 0, height = 0;
    // The plain image branch below reports no format, so 1 stays in place for everything that is
    // not a PVR container.
    std::int32_t format = 1;
    if (IsPvrFileName(file)) {
        std::int32_t h = 0;
        // The PVR reader gives a signed height, so a negative one is refused here before the cast
        // to unsigned could turn it into a huge value.
        if (!imagelib::GetPvrInfo(file, &width, &h, &format, block.data, block.size) || h < 0) {
            log()->LogMessage("res", 3, "Cannot get image info with pvrimagecontainer: \"%s\"", d.m_Id.c_str());
            return kResultNotFound;
        }
        height = static_cast<std::uint32_t>(h);
    } else if (!imagelib::GetImageInfo(file, &width, &height, block.data, block.size)) {
        log()->LogMessage("res", 3, "Cannot get image info with imagelib: \"%s\"", d.m_Id.c_str());
        return kResultNotFound;
    }
    if (width == 0 && height == 0) {
        log()->LogMessage("res", 3, "Invalid image: \"%s\"", d.m_Id.c_str());
        return kResultNotFound;
    }
    // The descriptor stores sizes in 16 bits: a width of 65536 would be cut to 0, so anything
    // above 65535 is refused.
    if (width > 0xFFFF || height > 0xFFFF) {
        log()->LogMessage("res", 3, "Invalid image: \"%s\"", d.m_Id.c_str());
        return kResultNotFound;
    }
    d.image_size.width = static_cast<std::uint16_t>(width);
    d.image_size.height = static_cast<std::uint16_t>(height);
    d.internal_format = static_cast<std::int16_t>(format);
    return kResultOk;
}

// Hands a container's top level to a surface.
class CPvrSurfaceTarget : public imagelib::IPvrTextureTarget {
public:
    explicit CPvrSurfaceTarget(CSurface* surface) : m_Surface(surface) {}
    // The surface got its size from the descriptor earlier, so a level of any other size is
    // refused instead of being uploaded into a texture it does not fit.
    bool UploadPvrData(const imagelib::CPvrTexelData& t) override {
        if (t.width != m_Surface->GetWidth() || t.height != m_Surface->GetHeight()) return false;
        return m_Surface->UploadData(t.data, t.length, t.width, t.height);
    }

private:
    CSurface* m_Surface;
};

// Tells whether a texture may be dropped to save memory. The last line lists the sources
// RestoreSurface can draw on: an asset file, pixels kept in memory, or a picture file on disk.
bool restorable(const CSurface* s) {
    if (s->GetFlags() & CSurface::FlagRenderTarget) return false;  // its content exists nowhere else
    const CImageAssetDesc* d = s->GetDescriptor();
    return (d && !d->m_File.IsEmpty()) || (s->GetFlags() & CSurface::FlagKeepPixels) || !s->GetFileName().empty();
}

}  // namespace

// Folds only A to Z by hand, so the answer does not depend on the locale: "Sky.PVR" and "sky.pvr"
// both match.
bool IsPvrFileName(const std::wstring& name) {
    std::wstring ext = core::GetFileExtension(name);
    for (wchar_t& c : ext) {
        if (c >= L'A' && c <= L'Z') c = static_cast<wchar_t>(c - L'A' + L'a');
    }
    return ext == L"pvr" || ext == L"pvrlzo" || ext == L"lzo";
}

bool CheckSurfaceSize(std::uint32_t width, std::uint32_t height) {
    // Without a device there are no texture limits to compare with, so every size passes.
    if (!graphics::CD3D9Device::Instance()->GetDevice()) return true;
    return width <= CSurface::MaxTextureWidth() && height <= CSurface::MaxTextureHeight();
}

// The caller owns the result. Rectangle values lose their fraction, so a width of 10.9 becomes 10.
// With a null surface the image size and format stay as the constructor left them.
CImageAssetDesc* MakeImageAssetDesc(const CSurface* surface, const misc::CRectF& rect) {
    auto* d = new CImageAssetDesc(ImageTypeName(), CFixedString88(), CFixedString88());
    d->logical_size.width = static_cast<std::uint16_t>(rect.width);
    d->logical_size.height = static_cast<std::uint16_t>(rect.height);
    d->logical_pos.x = static_cast<std::int16_t>(rect.x);
    d->logical_pos.y = static_cast<std::int16_t>(rect.y);
    if (surface) {
        d->image_size.width = static_cast<std::uint16_t>(surface->GetWidth());
        d->image_size.height = static_cast<std::uint16_t>(surface->GetHeight());
        d->internal_format = static_cast<std::int16_t>(surface->GetFormat());
    }
    return d;
}

// ---- Life ---------------------------------------------------------------------------------------

CGraphicsFactory::CGraphicsFactory() : CResourceFactory(typeNames()) {
    // A factory created later takes over both slots, which is why the destructor checks them
    // before clearing.
    g_Instance = this;
    graphics::SetGraphicsFactoryServices(this);
}

CGraphicsFactory::~CGraphicsFactory() {
    m_Images.clear();
    // Deletes what is queued by now and takes it out of m_Surfaces, so the loop below cannot
    // delete the same surface a second time.
    Update();
    // Whatever is left was made here; textures over these must be gone by now.
    for (CSurface* s : m_Surfaces) delete s;
    m_Surfaces.clear();
    if (graphics::GraphicsFactoryServices() == this) graphics::SetGraphicsFactoryServices(nullptr);
    if (g_Instance == this) g_Instance = nullptr;
}

CGraphicsFactory* CGraphicsFactory::GetInstance() { return g_Instance; }

// ---- Factory --------------------------------------------------------------------------------------

ResultCode CGraphicsFactory::GetAssetDependencies(std::list<CFixedString88>& ids, const CFixedString88& id) {
    if (id.IsEmpty()) return kResultWrongState;
    // GetImage loads the asset if it is not there yet, so asking for dependencies can itself cause
    // a load. The one dependency an image can have is the atlas named in m_File2.
    CTexture* texture = GetImage(id);
    if (!texture || !texture->GetDesc()) return kResultNotFound;
    if (!texture->GetDesc()->m_File2.IsEmpty()) ids.push_back(texture->GetDesc()->m_File2);
    return kResultOk;
}

// Looks only at images already loaded and never starts a load, unlike GetImage. OnNewResource
// relies on this for its duplicate check.
bool CGraphicsFactory::HasResource(const CFixedString88& id) {
    return std::any_of(m_Images.begin(), m_Images.end(),
                       [&](const auto& t) { return t->GetDesc() && t->GetDesc()->m_Id == id; });
}

CXmlAssetDesc* CGraphicsFactory::CreateAssetDesc(const CFixedString88& id, const CFixedString88& profile,
                                                 const CFixedString88& type) {
    if (type == ImageTypeName()) return new CImageAssetDesc(ImageTypeName(), id, profile);
    // Both animated names produce a descriptor typed as AnimatedImage2, so code that tests m_Type
    // later sees the newer name. A type outside the four gives null.
    if (type == AnimatedImageTypeName() || type == AnimatedImage2TypeName()) {
        return new CAnimImageAssetDescV2(AnimatedImage2TypeName(), id, profile);
    }
    if (type == AtlasTypeName()) return new CImageAssetDesc(AtlasTypeName(), id, profile);
    return nullptr;
}

CSurface* CGraphicsFactory::newSurfaceFromDesc(CImageAssetDesc& d) {
    // The surface gets its own copy of the descriptor, so it can still find its file after the
    // asset's descriptor is released. The shared pointer must be handed over before this method
    // returns, because the constructor received only the raw pointer.
    auto own = std::shared_ptr<CImageAssetDesc>(d.Clone());
    auto* s = new CSurface(own.get(), d.image_size.width, d.image_size.height, static_cast<std::uint8_t>(d.flags),
                           static_cast<std::uint32_t>(d.internal_format));
    s->SetOwnDescriptor(std::move(own));
    s->SetSourceText(d.m_File.Str());
    return s;
}

// Consumes both arguments: the data is freed on every path, while the descriptor passes to the new
// texture on success and is released on failure. The number of blocks chooses the source: one or
// more means the image has its own file, none means it is a part of an atlas.
ResultCode CGraphicsFactory::OnNewResource(CXmlAssetDesc* desc, CAssetData* data) {
    ResultCode result = kResultNotFound;
    auto* d = dynamic_cast<CImageAssetDesc*>(desc);
    const std::uint32_t blocks = data ? data->count : 0;
    if (desc && HasResource(desc->m_Id)) {
        result = kResultDuplicate;
    } else if (d && (desc->m_Type == ImageTypeName() || desc->m_Type == AnimatedImageTypeName() ||
                     desc->m_Type == AnimatedImage2TypeName())) {
        CSurface* surface = nullptr;
        if (blocks >= 1) {
            result = readHeader(*d, data->blocks[0]);
            if (result == kResultOk) surface = newSurfaceFromDesc(*d);
        } else {
            // The atlas is loaded on demand, which may add entries to m_Images while this call is
            // still running, so no iterator into that vector may be held across this line. The new
            // texture then shares the atlas's surface instead of making one.
            CTexture* atlas = d->m_File2.IsEmpty() ? nullptr : GetImage(d->m_File2);
            surface = atlas ? atlas->GetSurface() : nullptr;
            result = surface ? kResultOk : kResultNotFound;
        }
        if (surface) {
            // An animated descriptor is passed twice, as the picture and as the animation; a still
            // image leaves the last argument null.
            auto* anim = dynamic_cast<CAnimImageAssetDescV2*>(d);
            if (desc->m_Type == ImageTypeName() || !anim) {
                m_Images.push_back(std::make_shared<CTexture>(surface, d, nullptr));
            } else {
                m_Images.push_back(std::make_shared<CTexture>(surface, anim, anim));
            }
        }
    } else if (d && desc->m_Type == AtlasTypeName() && blocks == 1) {
        result = readHeader(*d, data->blocks[0]);
        if (result == kResultOk) m_Images.push_back(std::make_shared<CTexture>(newSurfaceFromDesc(*d), d, nullptr));
    } else {
        log()->LogMessage("res", 3, "CGraphicsFactory::OnNewResource called with invalid asset: %s",
                          desc ? desc->m_Id.c_str() : "");
        result = kResultNotFound;
    }
    // The header has been read by now, and RestoreSurface loads the file again when the pixels are
    // needed, so the blocks need not stay in memory.
    freeData(data);
    if (result != kResultOk) ReleaseAssetDesc(desc);
    return result;
}

ResultCode CGraphicsFactory::ReleaseResource(const CFixedString88& id) {
    for (auto it = m_Images.begin(); it != m_Images.end(); ++it) {
        if ((*it)->GetDesc() && (*it)->GetDesc()->m_Id == id) {
            // This drops the factory's share only; a texture that someone else also holds through
            // a shared pointer lives on.
            m_Images.erase(it);
            return kResultOk;
        }
    }
    return kResultNotFound;
}

ResultCode CGraphicsFactory::ReleaseAll() {
    m_Images.clear();
    return kResultOk;
}

// Fills in size and format from the header when there is exactly one block, then validates the
// descriptor. Unlike OnNewResource it releases neither argument, so both stay with the caller.
ResultCode CGraphicsFactory::PrepareDataForPackaging(CXmlAssetDesc* desc, CAssetData* data, bool) {
    auto* d = dynamic_cast<CImageAssetDesc*>(desc);
    if (!d || !isImageType(desc->m_Type)) {
        log()->LogMessage("res", 3, "CGraphicsFactory::PrepareDataForPackaginge called with invalid asset: %s",
                          desc ? desc->m_Id.c_str() : "");
        return kResultNotFound;
    }
    if (data && data->count == 1) {
        ResultCode r = readHeader(*d, data->blocks[0]);
        if (r != kResultOk) return r;
    }
    d->Validate();
    return kResultOk;
}

void CGraphicsFactory::Update() {
    std::vector<CSurface*> pending;
    // The queue is emptied into a local list first, so a surface queued while another is being
    // deleted lands in the member and waits for the next Update instead of changing the list being
    // walked.
    pending.swap(m_PendingRelease);
    for (CSurface* s : pending) {
        auto it = std::find(m_Surfaces.begin(), m_Surfaces.end(), s);
        // Surfaces made for image assets were never entered in m_Surfaces, so not finding one is
        // normal and it is deleted all the same.
        if (it != m_Surfaces.end()) m_Surfaces.erase(it);
        delete s;
    }
}

// Returns a borrowed pointer that the factory may drop in ReleaseResource or ReleaseAll. An image
// that is not loaded yet is requested from the resource manager, so the call can be slow; null
// means an empty id or a failed load.
CTexture* CGraphicsFactory::GetImage(const CFixedString88& id) {
    if (id.IsEmpty()) return nullptr;
    for (const auto& t : m_Images) {
        if (t->GetDesc() && t->GetDesc()->m_Id == id) return t.get();
    }
    CResourceManager* rm = CResourceManager::GetInstance();
    if (!rm || rm->LoadAsset(id) != kResultOk) return nullptr;
    // OnNewResource appends, so the image just loaded is found soonest from the back.
    for (auto it = m_Images.rbegin(); it != m_Images.rend(); ++it) {
        if ((*it)->GetDesc() && (*it)->GetDesc()->m_Id == id) return it->get();
    }
    return nullptr;
}

// ---- Surfaces -------------------------------------------------------------------------------------

CSurface* CGraphicsFactory::addCreated(CSurface* s) {
    s->CreateTexture();
    // With a device, a surface that got no texture is a failure and is deleted here. Without one
    // it is kept, and RestoreSurface can create the texture later.
    if (!s->PeekTexture() && graphics::CD3D9Device::Instance()->GetDevice()) {
        delete s;
        return nullptr;
    }
    m_Surfaces.push_back(s);
    return s;
}

CSurface* CGraphicsFactory::CreateSurface(std::uint16_t width, std::uint16_t height, bool renderTarget) {
    // Format 1 is the same value readHeader assumes for pictures that are not PVR containers.
    return addCreated(new CSurface(width, height, renderTarget ? CSurface::FlagRenderTarget : 0, 1));
}

CSurface* CGraphicsFactory::CreateSurfaceFromDesc(const CImageAssetDesc& desc) {
    CImageAssetDesc& d = const_cast<CImageAssetDesc&>(desc);  // only copied
    return addCreated(newSurfaceFromDesc(d));
}

CSurface* CGraphicsFactory::FindSurfaceByTexture(const IDirect3DTexture9* texture) const {
    // Without this test a null argument would match the first surface that has no texture at the
    // moment.
    if (!texture) return nullptr;
    for (const auto& t : m_Images) {
        if (t->GetSurface() && t->GetSurface()->PeekTexture() == texture) return t->GetSurface();
    }
    for (CSurface* s : m_Surfaces) {
        if (s->PeekTexture() == texture) return s;
    }
    return nullptr;
}

void CGraphicsFactory::ReleaseTextures() {
    // Images cut from one atlas share its surface, so ReleaseTexture can be called on the same
    // surface several times in this walk.
    for (const auto& t : m_Images) {
        if (t->GetSurface()) t->GetSurface()->ReleaseTexture();
    }
    for (CSurface* s : m_Surfaces) s->ReleaseTexture();
}

// Direct3D 9 render targets live in the default memory pool, and a device reset fails while any of
// them is still held.
void CGraphicsFactory::ReleaseRenderTargets() {
    for (const auto& t : m_Images) {
        if (t->GetSurface() && (t->GetSurface()->GetFlags() & CSurface::FlagRenderTarget)) {
            t->GetSurface()->ReleaseTexture();
        }
    }
    for (CSurface* s : m_Surfaces) {
        if (s->GetFlags() & CSurface::FlagRenderTarget) s->ReleaseTexture();
    }
}

// Deletion waits for Update. A surface must not be queued twice before then, since each entry is
// deleted.
void CGraphicsFactory::QueueForRelease(CSurface* surface) {
    if (surface) m_PendingRelease.push_back(surface);
}

void CGraphicsFactory::AddTextureMemory(std::uint32_t bytes) {
    m_TextureMemoryUsed += bytes;
    // The trim starts at one threshold and stops at a lower one, so it does not run again on each
    // new texture. With the defaults, 120 MiB in use plus 10 more passes 128 and textures are
    // dropped until 96 or less remain.
    if (m_TextureMemoryUsed >= m_TextureMemoryLimit) TrimTextureMemory();
}

void CGraphicsFactory::DecreaseTextureMemory(std::uint32_t bytes) {
    // Stops at zero: taking 30 from 10 in unsigned arithmetic would wrap to almost 4 GiB and make
    // the next addition start a trim.
    m_TextureMemoryUsed = bytes > m_TextureMemoryUsed ? 0 : m_TextureMemoryUsed - bytes;
}

void CGraphicsFactory::TrimTextureMemory() {
    // Deleting surfaces and releasing textures below can lead back into the memory accounting, so
    // a nested call returns at once.
    if (m_Trimming) return;
    m_Trimming = true;
    // Surfaces already given up go first, which may free enough memory before any texture still in
    // use is dropped.
    Update();
    for (CSurface* s = CSurface::Oldest(); s && m_TextureMemoryUsed > m_TextureMemoryBudget;) {
        // The neighbour is read before the release, in case releasing takes this surface out of
        // the age list. The walk may reach the end still over budget when little is restorable.
        CSurface* next = s->GetNewer();
        // Render targets and surfaces whose pixels exist nowhere else are never dropped.
        if (restorable(s)) s->ReleaseTexture();
        s = next;
    }
    m_Trimming = false;
}

// Recreates the device texture and fills it from the first source that applies: kept pixels, then
// the asset file, then a picture file. Returns 0 on success, otherwise an error code, which may be
// the one CreateTexture gave.
std::uint32_t CGraphicsFactory::RestoreSurface(CSurface* s) {
    if (!s) return kResultNoData;
    if (s->GetFlags() & CSurface::FlagKeepPixels) {
        std::uint32_t r = s->CreateTexture();
        if (r != 0) return r;
        return s->Upload() ? kResultOk : kResultFail;
    }
    CImageAssetDesc* d = s->GetOwnDescriptor();
    if (d && !d->m_File.IsEmpty()) {
        CResourceManager* rm = CResourceManager::GetInstance();
        CAssetData* data = nullptr;
        // The file is read before the texture is created, so a failed read does not leave a new,
        // empty texture behind.
        if (!rm || rm->LoadAssetData(d, &data) != kResultOk || !data || data->count < 1) {
            log()->LogMessage("res", 3, "Cannot restore surface data: \"%s\"", d->m_Id.c_str());
            if (data) freeData(data);
            return kResultBadData;
        }
        std::uint32_t r = s->CreateTexture();
        if (r != 0) {
            freeData(data);
            return r;
        }
        const std::wstring file = widen(d->m_File);
        const core::CFileData& block = data->blocks[0];
        ResultCode result = kResultOk;
        if (IsPvrFileName(file)) {
            CPvrSurfaceTarget target(s);
            if (!imagelib::LoadPvrTexture(file, &target, block.data, block.size)) {
                log()->LogMessage("res", 3, "Cannot load surface data with pvrimagecontainer: \"%s\"", d->m_Id.c_str());
                result = kResultNotFound;
            }
        } else if (auto png = std::dynamic_pointer_cast<imagelib::CPngDecoder>(imagelib::CreateDecoder(file));
                   png && s->FillTexels([&](std::uint8_t* texels, std::size_t pitch) {
                       // The decoder writes into memory lent by FillTexels and must honour its
                       // pitch, which can be wider than a row of texels. If this route reports
                       // failure, the last branch decodes the picture the general way.
                       return png->DecodeInto(block.data, block.size, texels, pitch, s->GetWidth(), s->GetHeight());
                   })) {
            // Decoded straight into the texture: no second full-size copy of the picture.
        } else {
            imagelib::CDecodedImage picture;
            // UploadPixels receives no dimensions, so the decoded size must equal the surface's
            // exactly; a file replaced by one of another size is refused.
            const bool ok = imagelib::DecodeImage(file, picture, block.data, block.size) && picture.m_Texels &&
                            picture.m_Width == s->GetWidth() && picture.m_Height == s->GetHeight() &&
                            s->UploadPixels(reinterpret_cast<const std::uint32_t*>(picture.m_Texels));
            if (!ok) {
                log()->LogMessage("res", 3, "Cannot load surface data with imagelib: \"%s\"", d->m_Id.c_str());
                result = kResultNotFound;
            }
        }
        freeData(data);
        return result;
    }
    std::uint32_t r = s->CreateTexture();
    if (r != 0) return r;
    // There is nothing to fill from, as with a plain render target, so an empty texture counts as
    // success.
    if (!s->GetDescriptor() || s->GetFileName().empty()) return kResultOk;
    imagelib::CDecodedImage picture;
    if (!imagelib::DecodeImageFile(s->GetFileName(), picture)) return kResultFail;
    // Passing the existing surface makes these methods refill it. They return null if the file no
    // longer matches its descriptor, for example after the picture was resized.
    CSurface* done = picture.m_FrameCount > 1 ? MakeAnimatedSurface(s, picture, false)
                                              : MakeStillSurface(s, picture, false);
    return done ? kResultOk : kResultFail;
}

// ---- Run-time pictures ------------------------------------------------------------------------------

CSurface* CGraphicsFactory::MakeStillSurface(CSurface* s, const imagelib::CDecodedImage& p, bool keep) {
    if (!CheckSurfaceSize(p.m_Width, p.m_Height)) return nullptr;
    if (p.m_Width > 0xFFFF || p.m_Height > 0xFFFF || !p.m_Texels) return nullptr;
    if (s) {
        const CImageAssetDesc* d = s->GetDescriptor();
        // A given surface is only refilled, never resized, so the picture must have the size the
        // surface was made for.
        if (!d || d->logical_size.width != p.m_Width || d->logical_size.height != p.m_Height) return nullptr;
    } else {
        CImageAssetDesc d(ImageTypeName(), CFixedString88(), CFixedString88());
        d.logical_size.width = d.initial_size.width = d.image_size.width = static_cast<std::uint16_t>(p.m_Width);
        d.logical_size.height = d.initial_size.height = d.image_size.height = static_cast<std::uint16_t>(p.m_Height);
        d.Validate();
        s = CreateSurfaceFromDesc(d);
        if (!s) return nullptr;
        // The path lets RestoreSurface decode the picture again, and it makes the surface one that
        // a trim may drop.
        s->SetFileName(p.m_Path);
    }
    s->AllocatePixels();
    if (!s->GetPixels()) return nullptr;
    const std::uint32_t stride = s->GetDescriptor()->image_size.width;
    const std::uint32_t rows = std::min<std::uint32_t>(p.m_Height, s->GetHeight());
    // Clamped to the picture, the buffer's stride and the surface, so no copy runs past a row.
    // Surface offsets count 32-bit texels while m_Texels counts bytes, hence the factor 4 on the
    // source offset only.
    const std::uint32_t cols = std::min<std::uint32_t>(std::min(p.m_Width, stride), s->GetWidth());
    for (std::uint32_t y = 0; y < rows; ++y) {
        std::memcpy(s->GetPixels() + static_cast<std::size_t>(y) * stride,
                    p.m_Texels + static_cast<std::size_t>(y) * p.m_Width * 4, static_cast<std::size_t>(cols) * 4);
    }
    s->Upload();
    if (keep) s->SetPixelData(true, nullptr, 0);
    else s->FreePixels();
    return s;
}

// Packs all frames into one surface as a grid with one-pixel gaps, choosing the column count that
// covers the smallest area and fits the device.
CSurface* CGraphicsFactory::MakeAnimatedSurface(CSurface* s, const imagelib::CDecodedImage& p, bool keep) {
    const std::uint32_t n = p.m_FrameCount, w = p.m_Width, h = p.m_Height;
    if (n < 2 || !p.m_Texels || w == 0 || h == 0 || w > 0xFFFF || h > 0xFFFF) return nullptr;
    std::uint64_t bestArea = 0;
    std::uint32_t columns = 0;
    // For 4 frames of 10x10, one column gives 10x43 = 430, two give 21x21 = 441 and three give
    // 32x21 = 672, so one column wins unless 43 is too high for the device. On a tie the smaller
    // count stays.
    for (std::uint32_t c = 1; c < n; ++c) {
        // Each cell is a pixel larger than the frame, and the gap after the last one is taken off
        // again. The 64-bit type keeps large products from wrapping before the range check.
        const std::uint64_t W = static_cast<std::uint64_t>(c) * (w + 1) - 1;
        const std::uint64_t H = static_cast<std::uint64_t>((n + c - 1) / c) * (h + 1) - 1;
        if (W > 0xFFFF || H > 0xFFFF || !CheckSurfaceSize(static_cast<std::uint32_t>(W), static_cast<std::uint32_t>(H)))
            continue;
        if (columns == 0 || W * H < bestArea) {
            bestArea = W * H;
            columns = c;
        }
    }
    if (columns == 0) return nullptr;
    const std::uint32_t rows = (n + columns - 1) / columns;
    const std::uint32_t W = columns * (w + 1) - 1, H = rows * (h + 1) - 1;
    // Frames beyond kMaxAnimFrames are neither described nor copied, though the grid was sized for
    // all n.
    const std::uint32_t frames = std::min<std::uint32_t>(n, kMaxAnimFrames);
    if (s) {
        const auto* d = dynamic_cast<const CAnimImageAssetDescV2*>(s->GetDescriptor());
        if (!d || !(d->m_Type == AnimatedImage2TypeName()) || d->logical_size.width != W ||
            d->logical_size.height != H || d->parts.count != frames)
            return nullptr;
    } else {
        CAnimImageAssetDescV2 d(AnimatedImage2TypeName(), CFixedString88(), CFixedString88());
        d.image_size.width = d.logical_size.width = d.initial_size.width = static_cast<std::uint16_t>(W);
        d.image_size.height = d.logical_size.height = d.initial_size.height = static_cast<std::uint16_t>(H);
        d.parts.size.width = d.parts.initial_frame_size.width = static_cast<std::uint16_t>(w);
        d.parts.size.height = d.parts.initial_frame_size.height = static_cast<std::uint16_t>(h);
        d.parts.count = frames;
        d.sequence.count = static_cast<std::uint16_t>(frames);
        d.sequence.type = CXmlAnimSequence::Loop;
        for (std::uint32_t k = 0; k < frames; ++k) {
            // Frame k goes to column k % columns and row k / columns: with 3 columns of 10x10
            // frames, frame 4 starts at 11, 11.
            d.parts.frames[k].x = static_cast<std::int16_t>((k % columns) * (w + 1));
            d.parts.frames[k].y = static_cast<std::int16_t>((k / columns) * (h + 1));
            d.sequence.items[k].number = static_cast<std::int16_t>(k);
            std::int32_t delay = 100;
            if (!p.m_FrameDelays.empty()) {
                // A delay list shorter than the frame count repeats its last entry; without a list
                // each frame gets 100.
                delay = k < p.m_FrameDelays.size() ? p.m_FrameDelays[k] : p.m_FrameDelays.back();
            }
            d.sequence.items[k].delay = static_cast<std::int16_t>(delay);
        }
        d.Validate();
        s = CreateSurfaceFromDesc(d);
        if (!s) return nullptr;
        s->SetFileName(p.m_Path);
    }
    const auto* d = static_cast<const CAnimImageAssetDescV2*>(s->GetDescriptor());
    s->AllocatePixels();
    if (!s->GetPixels()) return nullptr;
    const std::uint32_t stride = s->GetWidth();
    for (std::uint32_t k = 0; k < d->parts.count && k < n; ++k) {
        // Positions are stored in signed 16 bits, so 40000 is held as -25536; going through the
        // unsigned type brings 40000 back.
        const std::uint32_t fx = static_cast<std::uint16_t>(d->parts.frames[k].x);
        const std::uint32_t fy = static_cast<std::uint16_t>(d->parts.frames[k].y);
        const std::uint8_t* frame = p.m_Texels + static_cast<std::size_t>(k) * w * h * 4;
        for (std::uint32_t y = 0; y < h && fy + y < s->GetHeight(); ++y) {
            // A frame starting beyond the right edge copies nothing, where a bare subtraction
            // would wrap to a huge count.
            const std::uint32_t cols = std::min<std::uint32_t>(w, s->GetWidth() > fx ? s->GetWidth() - fx : 0);
            std::memcpy(s->GetPixels() + static_cast<std::size_t>(fy + y) * stride + fx,
                        frame + static_cast<std::size_t>(y) * w * 4, static_cast<std::size_t>(cols) * 4);
        }
    }
    s->Upload();
    if (keep) s->SetPixelData(true, nullptr, 0);
    else s->FreePixels();
    return s;
}

// The caller owns the texture, but the surface under it stays in the factory's m_Surfaces.
CTexture* LoadTextureFromFile(const std::wstring& path) {
    CGraphicsFactory* factory = CGraphicsFactory::GetInstance();
    if (!factory) return nullptr;
    imagelib::CDecodedImage picture;
    if (!imagelib::DecodeImageFile(path, picture)) return nullptr;
    if (!picture.m_Texels || picture.m_Width == 0 || picture.m_Height == 0 || picture.m_FrameCount == 0) return nullptr;
    if (picture.m_FrameCount == 1) {
        CSurface* s = factory->MakeStillSurface(nullptr, picture, false);
        if (!s) return nullptr;
        // The texture gets its own copy of the descriptor, apart from the one the surface keeps.
        return new CTexture(s, s->GetDescriptor()->Clone(), nullptr);
    }
    CSurface* s = factory->MakeAnimatedSurface(nullptr, picture, false);
    if (!s) return nullptr;
    // The cast holds because MakeAnimatedSurface has just built the surface from a descriptor of
    // this type.
    auto* d = static_cast<CAnimImageAssetDescV2*>(s->GetDescriptor()->Clone());
    return new CTexture(s, d, d);
}

}  // namespace mwk::res
