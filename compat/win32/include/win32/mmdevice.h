// The values of the multimedia device notifications that the audio layer looks at. This
// platform has no device enumerator: nothing delivers these notifications by itself.
#pragma once

enum EDataFlow { eRender = 0, eCapture = 1, eAll = 2 };
enum ERole { eConsole = 0, eMultimedia = 1, eCommunications = 2 };
