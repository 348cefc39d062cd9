// How compiled pixel programs reach the CPU device: the interpreter as the device's
// pixel-program runner.
#pragma once

#include <memory>

#include "d3d9/hooks.h"

namespace compat::d3dx {

// A runner that decodes code made by D3DXCompileShader (decoded programs are cached by
// content) and interprets it per pixel. Code it does not know binds as null, so the
// device draws fixed function. A discarded pixel comes out as (0, 0, 0, 0), which the
// engine's alpha blending leaves unchanged in the target.
std::shared_ptr<compat::d3d9::IPixelProgramRunner> MakePixelProgramRunner();

// Registers the process-wide runner with the device layer. Every successful
// D3DXCompileShader calls it, so compiled programs run on the device.
void InstallPixelProgramRunner();

}  // namespace compat::d3dx
