// Base Win32 types and result values. wchar_t is 32-bit on Linux; UTF-16 appears only
// at the boundaries where bytes are stored or hashed.
#pragma once

#include <cstddef>
#include <cstdint>

using BYTE = std::uint8_t;
using WORD = std::uint16_t;
using DWORD = std::uint32_t;
using UINT = unsigned int;
using INT = int;
using LONG = std::int32_t;
using ULONG = std::uint32_t;
using LONGLONG = std::int64_t;
using ULONGLONG = std::uint64_t;
using BOOL = int;
using BOOLEAN = unsigned char;
using CHAR = char;
using WCHAR = wchar_t;
using LPSTR = char*;
using LPCSTR = const char*;
using LPWSTR = wchar_t*;
using LPCWSTR = const wchar_t*;
using LPVOID = void*;
using LPCVOID = const void*;
using PVOID = void*;
using UINT_PTR = std::uintptr_t;
using INT_PTR = std::intptr_t;
using LONG_PTR = std::intptr_t;
using ULONG_PTR = std::uintptr_t;
using DWORD_PTR = std::uintptr_t;
using SIZE_T = std::size_t;
using WPARAM = std::uintptr_t;
using LPARAM = std::intptr_t;
using LRESULT = std::intptr_t;
using HRESULT = std::int32_t;
using ATOM = WORD;

// Every handle is an opaque pointer-sized value.
using HANDLE = void*;
struct HWND__;
using HWND = HWND__*;
struct HINSTANCE__;
using HINSTANCE = HINSTANCE__*;
using HMODULE = HINSTANCE;

#ifndef TRUE
#define TRUE 1
#endif
#ifndef FALSE
#define FALSE 0
#endif

#define INVALID_HANDLE_VALUE (reinterpret_cast<HANDLE>(static_cast<std::intptr_t>(-1)))
#define MAX_PATH 260

#define S_OK (static_cast<HRESULT>(0))
#define S_FALSE (static_cast<HRESULT>(1))
#define E_FAIL (static_cast<HRESULT>(0x80004005u))
#define E_INVALIDARG (static_cast<HRESULT>(0x80070057u))
#define E_OUTOFMEMORY (static_cast<HRESULT>(0x8007000Eu))
#define E_NOTIMPL (static_cast<HRESULT>(0x80004001u))
#define SUCCEEDED(hr) (static_cast<HRESULT>(hr) >= 0)
#define FAILED(hr) (static_cast<HRESULT>(hr) < 0)

#define ERROR_SUCCESS 0u
#define ERROR_FILE_NOT_FOUND 2u
#define ERROR_PATH_NOT_FOUND 3u
#define ERROR_ACCESS_DENIED 5u
#define ERROR_INVALID_HANDLE 6u
#define ERROR_NOT_ENOUGH_MEMORY 8u
#define ERROR_NO_MORE_FILES 18u
#define ERROR_FILE_EXISTS 80u
#define ERROR_INVALID_PARAMETER 87u
#define ERROR_ALREADY_EXISTS 183u
#define ERROR_DIR_NOT_EMPTY 145u
#define ERROR_FILE_INVALID 1006u

// Thread-local last error, set by every call of this layer that can fail.
DWORD GetLastError();
void SetLastError(DWORD err);
// Maps an errno value to the nearest Win32 error code.
DWORD Win32ErrorFromErrno(int err);

// ---- Kernel objects behind HANDLE (files, mappings, and whatever else hands out a
// handle). Each area derives its objects from compat::KernelObject; CloseHandle
// destroys any of them, and a stale or foreign handle is refused, never dereferenced.
#include <atomic>

struct SECURITY_ATTRIBUTES {
    DWORD nLength;
    LPVOID lpSecurityDescriptor;
    BOOL bInheritHandle;
};
using LPSECURITY_ATTRIBUTES = SECURITY_ATTRIBUTES*;

namespace compat {

class KernelObject {
public:
    KernelObject();
    virtual ~KernelObject();
    KernelObject(const KernelObject&) = delete;
    KernelObject& operator=(const KernelObject&) = delete;
    HANDLE handle() { return static_cast<HANDLE>(this); }
};

// True while `h` names a live kernel object of this layer.
bool IsLiveHandle(HANDLE h);
KernelObject* HandleObject(HANDLE h);

// The live object behind `h` when it is of type T, else null.
template <class T>
T* HandleAs(HANDLE h) {
    return dynamic_cast<T*>(HandleObject(h));
}

}  // namespace compat

// Destroys the object behind the handle; FALSE with ERROR_INVALID_HANDLE for anything else.
BOOL CloseHandle(HANDLE h);

// --- window stand-in block ---
using SHORT = std::int16_t;
using USHORT = std::uint16_t;
// --- end of window stand-in block ---

// --- Direct3D stand-in block: device-context handles and the COM base interface ---
struct HDC__;
using HDC = HDC__*;

#define E_NOINTERFACE (static_cast<HRESULT>(0x80004002u))

struct GUID {
    DWORD Data1;
    WORD Data2;
    WORD Data3;
    BYTE Data4[8];
};
using IID = GUID;
using REFIID = const IID&;

// The counted base of every COM-style interface. Objects are deleted when their last
// reference goes; the destructor is virtual so that implementations can be recognised.
struct IUnknown {
    virtual HRESULT QueryInterface(REFIID iid, void** object) = 0;
    virtual ULONG AddRef() = 0;
    virtual ULONG Release() = 0;

protected:
    virtual ~IUnknown() = default;
};
