// Scalar types of the game and the Windows-shaped names the platform layer speaks.
#pragma once
#include <cstddef>
#include <cstdint>

typedef uint8_t u8;
typedef uint16_t u16;
typedef uint32_t u32;
typedef uint64_t u64;
typedef int8_t i8;
typedef int16_t i16;
typedef int32_t i32;
typedef int64_t i64;
typedef float f32;
typedef double f64;

typedef uint8_t BYTE;
typedef uint16_t WORD;
typedef uint32_t DWORD;
typedef uint32_t UINT;
// Fixed at 32 bits, because plain long is 64 bits wide on 64-bit Linux.
typedef int32_t LONG;
typedef int32_t BOOL;
// The message parameters are as wide as a pointer, since messages such as WM_SETTEXT carry an
// address in them.
typedef uintptr_t WPARAM;
typedef intptr_t LPARAM;
typedef intptr_t LRESULT;
typedef int32_t HRESULT;

// Left incomplete here, so each handle is a pointer type of its own and the compiler refuses an
// HWND where an HINSTANCE is wanted.
struct PlWindow;
typedef PlWindow* HWND;
struct PlInstance;
typedef PlInstance* HINSTANCE;

struct RECT {
    LONG left, top, right, bottom;
};
struct POINT {
    LONG x, y;
};

// COM result codes and interface ids.
struct GUID {
    u32 Data1;
    u16 Data2;
    u16 Data3;
    u8 Data4[8];
};
typedef GUID IID;
typedef uint32_t ULONG;
// The signed cast turns the top bit into the failure mark: 0x80004005 becomes negative and fails,
// while S_FALSE (1) counts as success.
#define SUCCEEDED(hr) (static_cast<HRESULT>(hr) >= 0)
#define FAILED(hr) (static_cast<HRESULT>(hr) < 0)
#define S_OK static_cast<HRESULT>(0)
#define S_FALSE static_cast<HRESULT>(1)
#define E_NOTIMPL static_cast<HRESULT>(0x80004001u)
#define E_NOINTERFACE static_cast<HRESULT>(0x80004002u)
#define E_POINTER static_cast<HRESULT>(0x80004003u)
#define E_FAIL static_cast<HRESULT>(0x80004005u)
#define E_ACCESSDENIED static_cast<HRESULT>(0x80070005u)
#define E_HANDLE static_cast<HRESULT>(0x80070006u)
#define E_OUTOFMEMORY static_cast<HRESULT>(0x8007000Eu)
#define E_INVALIDARG static_cast<HRESULT>(0x80070057u)
#define CLASS_E_NOAGGREGATION static_cast<HRESULT>(0x80040110u)

#ifndef TRUE
#define TRUE 1
#define FALSE 0
#endif
