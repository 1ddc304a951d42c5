// DirectSound in the shape the game writes against: one object for the default device,
// a primary buffer that carries the output format and looping secondary buffers that
// the device plays from, read through a play cursor and written through two-part locks.
//
// What the layer does:
// - DirectSoundCreate opens the default SDL audio device (22050 Hz, 16-bit stereo until
//   the primary buffer's format is set); no device gives DSERR_NODRIVER.
// - The device's callback drains every playing secondary buffer at its play cursor and
//   leaves silence behind it: a buffer that nobody refills goes quiet instead of playing
//   its old contents again.
// - Lock hands out the buffer's own layout (the second part starts at offset 0); what
//   is written there reaches the device at Unlock, for the lengths given to it.
// - Secondary buffers play in the device's format only (DSERR_BADFORMAT otherwise).
// - The write-primary cooperative level is not offered (DSERR_UNSUPPORTED).
// - A buffer is lost when its device goes away (unplugged, the sound server gone):
//   Play and Lock report DSERR_BUFFERLOST until Restore, which opens the device again.
// - Pan, frequency and volume need their DSBCAPS_CTRL flag (else DSERR_CONTROLUNAVAIL);
//   only the neutral values (centre, the format's rate, full volume) are accepted.
#pragma once
#include "platform/types.h"

#define MAKE_DSHRESULT(code) static_cast<HRESULT>(0x88780000u | (code))
#define DS_OK S_OK
#define DSERR_ALLOCATED MAKE_DSHRESULT(10)
#define DSERR_CONTROLUNAVAIL MAKE_DSHRESULT(30)
#define DSERR_INVALIDPARAM E_INVALIDARG
#define DSERR_INVALIDCALL MAKE_DSHRESULT(50)
#define DSERR_GENERIC E_FAIL
#define DSERR_PRIOLEVELNEEDED MAKE_DSHRESULT(70)
#define DSERR_OUTOFMEMORY E_OUTOFMEMORY
#define DSERR_BADFORMAT MAKE_DSHRESULT(100)
#define DSERR_UNSUPPORTED E_NOTIMPL
#define DSERR_NODRIVER MAKE_DSHRESULT(120)
#define DSERR_BUFFERLOST MAKE_DSHRESULT(150)
#define DSERR_NOAGGREGATION CLASS_E_NOAGGREGATION

// Cooperative levels.
#define DSSCL_NORMAL 0x00000001
#define DSSCL_PRIORITY 0x00000002
#define DSSCL_EXCLUSIVE 0x00000003
#define DSSCL_WRITEPRIMARY 0x00000004

// Buffer capabilities.
#define DSBCAPS_PRIMARYBUFFER 0x00000001
#define DSBCAPS_STATIC 0x00000002
#define DSBCAPS_LOCHARDWARE 0x00000004
#define DSBCAPS_LOCSOFTWARE 0x00000008
#define DSBCAPS_CTRLFREQUENCY 0x00000020
#define DSBCAPS_CTRLPAN 0x00000040
#define DSBCAPS_CTRLVOLUME 0x00000080
#define DSBCAPS_STICKYFOCUS 0x00004000
#define DSBCAPS_GLOBALFOCUS 0x00008000
#define DSBCAPS_GETCURRENTPOSITION2 0x00010000
#define DSBCAPS_LOCDEFER 0x00040000

#define DSBPLAY_LOOPING 0x00000001
#define DSBLOCK_FROMWRITECURSOR 0x00000001
#define DSBLOCK_ENTIREBUFFER 0x00000002

#define DSBSIZE_MIN 4
#define DSBSIZE_MAX 0x0FFFFFFF
#define DSBPAN_CENTER 0
#define DSBVOLUME_MAX 0

#define WAVE_FORMAT_PCM 1

struct WAVEFORMATEX {
    WORD wFormatTag;
    WORD nChannels;
    DWORD nSamplesPerSec;
    DWORD nAvgBytesPerSec;
    WORD nBlockAlign;
    WORD wBitsPerSample;
    WORD cbSize;
};

struct DSBUFFERDESC {
    DWORD dwSize;
    DWORD dwFlags;
    DWORD dwBufferBytes;
    DWORD dwReserved;
    WAVEFORMATEX* lpwfxFormat;
    GUID guid3DAlgorithm;
};

struct IDirectSoundBuffer {
    virtual ULONG AddRef() = 0;
    virtual ULONG Release() = 0;
    // Play and write cursors in bytes; the write cursor is where data may safely go.
    virtual HRESULT GetCurrentPosition(DWORD* play, DWORD* write) = 0;
    virtual HRESULT Lock(DWORD offset, DWORD bytes, void** part1, DWORD* bytes1, void** part2, DWORD* bytes2,
                         DWORD flags) = 0;
    virtual HRESULT Unlock(void* part1, DWORD bytes1, void* part2, DWORD bytes2) = 0;
    virtual HRESULT Play(DWORD reserved, DWORD priority, DWORD flags) = 0;
    virtual HRESULT Stop() = 0;
    virtual HRESULT Restore() = 0;
    virtual HRESULT SetFormat(const WAVEFORMATEX* format) = 0;
    virtual HRESULT SetPan(LONG pan) = 0;
    virtual HRESULT SetFrequency(DWORD frequency) = 0;
    virtual HRESULT SetVolume(LONG volume) = 0;

protected:
    virtual ~IDirectSoundBuffer() = default;
};

struct IDirectSound {
    virtual ULONG AddRef() = 0;
    virtual ULONG Release() = 0;
    virtual HRESULT SetCooperativeLevel(HWND wnd, DWORD level) = 0;
    virtual HRESULT CreateSoundBuffer(const DSBUFFERDESC* desc, IDirectSoundBuffer** buffer, void* outer) = 0;

protected:
    virtual ~IDirectSound() = default;
};

// The default playback device (a null device GUID; any other gives DSERR_NODRIVER).
HRESULT DirectSoundCreate(const GUID* device, IDirectSound** ds, void* outer);
