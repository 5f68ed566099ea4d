/*
 * Turns small per-layer codes into 32-bit failure values at compile time and gives the tests that
 * tell success from failure. The helpers in dxresult_detail join a layer's base pattern to a code;
 * the constants below are built from them or alias a general code. The sign alone decides the
 * outcome, so a caller tests the sign first and compares with single constants only to learn the
 * reason. Because of the aliases one value can carry several names, and a bare value does not
 * always tell which layer it came from.
 */
#pragma once
// Result codes of the platform layers: 32-bit results, negative on failure,
// with the values and meanings the graphics, mesh-file, sound and network
// layers report, so that every layer and every caller agrees on them.
#include <cstdint>

using HRESULT = int32_t;

// Tests the sign, not equality with S_OK: S_FALSE (1) and DPNSUCCESS_PENDING are successes as
// well. A caller that must know whether the work is finished has to compare with the exact
// constant.
constexpr bool DxSucceeded(HRESULT hr) { return hr >= 0; }
constexpr bool DxFailed(HRESULT hr) { return hr < 0; }
// Same test as DxSucceeded under the usual Windows name. It is a function here and not a macro, so
// its argument is evaluated once and must convert to HRESULT.
constexpr bool SUCCEEDED(HRESULT hr) { return hr >= 0; }
constexpr bool FAILED(HRESULT hr) { return hr < 0; }

namespace dxresult_detail {
// Reinterprets the bit pattern as signed, which makes every value with the top bit set negative:
// 0x80004005 becomes -2147467259. The constants are written in unsigned hexadecimal because that
// is how such codes are usually listed and logged.
constexpr HRESULT Make(uint32_t v) { return static_cast<HRESULT>(v); }
// The code must fit in the low 16 bits, or the OR would alter the base. Example: 2156 is 0x86C, so
// Gfx(2156) is 0x8876086C.
constexpr HRESULT Gfx(uint32_t code) { return Make(0x88760000u | code); }    // graphics and its helpers
// Same layout as Gfx with another base, so equal small codes of the two layers never collide.
// Sound(150) is 0x88780096.
constexpr HRESULT Sound(uint32_t code) { return Make(0x88780000u | code); }  // sound
// Adds to a base whose low half already starts at 0x8000, so codes must stay below 0x8000 to avoid
// a carry into the upper half. Net(0x100) is 0x80158100.
constexpr HRESULT Net(uint32_t code) { return Make(0x80158000u + code); }    // network
}  // namespace dxresult_detail

// ---- general -----------------------------------------------------------------
constexpr HRESULT S_OK = 0;
// A success with a second meaning: SUCCEEDED accepts it, a comparison with S_OK does not. The
// input layer below uses it for two different notices.
constexpr HRESULT S_FALSE = 1;
// Also the value of DSERR_UNSUPPORTED and DPNERR_UNSUPPORTED, so the three names cannot be
// separate cases of one switch.
constexpr HRESULT E_NOTIMPL = dxresult_detail::Make(0x80004001u);
constexpr HRESULT E_NOINTERFACE = dxresult_detail::Make(0x80004002u);
constexpr HRESULT E_POINTER = dxresult_detail::Make(0x80004003u);
constexpr HRESULT E_ABORT = dxresult_detail::Make(0x80004004u);
// Shared by the sound and network layers as their generic failure. DxErrorName gets only the
// number, so it cannot know which of the three names the caller had in mind.
constexpr HRESULT E_FAIL = dxresult_detail::Make(0x80004005u);
constexpr HRESULT E_UNEXPECTED = dxresult_detail::Make(0x8000FFFFu);
// From here to E_INVALIDARG the upper half is 0x8007, the range that wraps Windows error codes;
// the low 16 bits are the plain error number, here 5, and 87 (0x57) for an invalid argument.
constexpr HRESULT E_ACCESSDENIED = dxresult_detail::Make(0x80070005u);
constexpr HRESULT E_HANDLE = dxresult_detail::Make(0x80070006u);
constexpr HRESULT E_OUTOFMEMORY = dxresult_detail::Make(0x8007000Eu);
constexpr HRESULT E_INVALIDARG = dxresult_detail::Make(0x80070057u);
// Negative, so FAILED holds although the name speaks of work still under way. DPNSUCCESS_PENDING
// is another value with the opposite sign.
constexpr HRESULT E_PENDING = dxresult_detail::Make(0x8000000Au);

// ---- graphics device -----------------------------------------------------------
constexpr HRESULT D3D_OK = S_OK;
// The decimal codes are the last part of the value: 2072 is 0x818, giving 0x88760818. The
// numbering has gaps, for instance at 2080 and from 2083 to 2085, so each constant names its code
// explicitly and none can be derived from its neighbour.
constexpr HRESULT D3DERR_WRONGTEXTUREFORMAT = dxresult_detail::Gfx(2072);
constexpr HRESULT D3DERR_UNSUPPORTEDCOLOROPERATION = dxresult_detail::Gfx(2073);
constexpr HRESULT D3DERR_UNSUPPORTEDCOLORARG = dxresult_detail::Gfx(2074);
constexpr HRESULT D3DERR_UNSUPPORTEDALPHAOPERATION = dxresult_detail::Gfx(2075);
constexpr HRESULT D3DERR_UNSUPPORTEDALPHAARG = dxresult_detail::Gfx(2076);
constexpr HRESULT D3DERR_TOOMANYOPERATIONS = dxresult_detail::Gfx(2077);
constexpr HRESULT D3DERR_CONFLICTINGTEXTUREFILTER = dxresult_detail::Gfx(2078);
constexpr HRESULT D3DERR_UNSUPPORTEDFACTORVALUE = dxresult_detail::Gfx(2079);
constexpr HRESULT D3DERR_CONFLICTINGRENDERSTATE = dxresult_detail::Gfx(2081);
constexpr HRESULT D3DERR_UNSUPPORTEDTEXTUREFILTER = dxresult_detail::Gfx(2082);
constexpr HRESULT D3DERR_CONFLICTINGTEXTUREPALETTE = dxresult_detail::Gfx(2086);
constexpr HRESULT D3DERR_DRIVERINTERNALERROR = dxresult_detail::Gfx(2087);
constexpr HRESULT D3DERR_NOTFOUND = dxresult_detail::Gfx(2150);
constexpr HRESULT D3DERR_MOREDATA = dxresult_detail::Gfx(2151);
// In Direct3D a lost device cannot be used or reset yet, while D3DERR_DEVICENOTRESET, one higher,
// means that it can now be reset. A recovery loop must tell the two apart, since only the second
// calls for a reset.
constexpr HRESULT D3DERR_DEVICELOST = dxresult_detail::Gfx(2152);
constexpr HRESULT D3DERR_DEVICENOTRESET = dxresult_detail::Gfx(2153);
constexpr HRESULT D3DERR_NOTAVAILABLE = dxresult_detail::Gfx(2154);
// Lies far from its neighbours (380 is 0x17C, giving 0x8876017C) and differs from E_OUTOFMEMORY.
// Code that handles memory shortage in the graphics layer has to check both values.
constexpr HRESULT D3DERR_OUTOFVIDEOMEMORY = dxresult_detail::Gfx(380);
constexpr HRESULT D3DERR_INVALIDDEVICE = dxresult_detail::Gfx(2155);
constexpr HRESULT D3DERR_INVALIDCALL = dxresult_detail::Gfx(2156);      // 0x8876086C
constexpr HRESULT D3DERR_DRIVERINVALIDCALL = dxresult_detail::Gfx(2157);

// ---- graphics helpers (meshes, textures, effects) --------------------------------
constexpr HRESULT D3DXERR_CANNOTMODIFYINDEXBUFFER = dxresult_detail::Gfx(2900);
constexpr HRESULT D3DXERR_INVALIDMESH = dxresult_detail::Gfx(2901);
constexpr HRESULT D3DXERR_CANNOTATTRSORT = dxresult_detail::Gfx(2902);
constexpr HRESULT D3DXERR_SKINNINGNOTSUPPORTED = dxresult_detail::Gfx(2903);
constexpr HRESULT D3DXERR_TOOMANYINFLUENCES = dxresult_detail::Gfx(2904);
constexpr HRESULT D3DXERR_INVALIDDATA = dxresult_detail::Gfx(2905);       // 0x88760B59
constexpr HRESULT D3DXERR_LOADEDMESHASNODATA = dxresult_detail::Gfx(2906);

// ---- mesh files ------------------------------------------------------------------
constexpr HRESULT DXFILE_OK = S_OK;
// Mesh-file codes also sit on the graphics base, in the unbroken run 850 to 876 (0x88760352 to
// 0x8876036C).
constexpr HRESULT DXFILEERR_BADOBJECT = dxresult_detail::Gfx(850);
constexpr HRESULT DXFILEERR_BADVALUE = dxresult_detail::Gfx(851);
constexpr HRESULT DXFILEERR_BADTYPE = dxresult_detail::Gfx(852);
constexpr HRESULT DXFILEERR_BADSTREAMHANDLE = dxresult_detail::Gfx(853);
constexpr HRESULT DXFILEERR_BADALLOC = dxresult_detail::Gfx(854);
// Not the same as DXFILEERR_FILENOTFOUND (857) or D3DERR_NOTFOUND (2150); a check for one of them
// misses the other two.
constexpr HRESULT DXFILEERR_NOTFOUND = dxresult_detail::Gfx(855);
constexpr HRESULT DXFILEERR_NOTDONEYET = dxresult_detail::Gfx(856);
constexpr HRESULT DXFILEERR_FILENOTFOUND = dxresult_detail::Gfx(857);
constexpr HRESULT DXFILEERR_RESOURCENOTFOUND = dxresult_detail::Gfx(858);
constexpr HRESULT DXFILEERR_URLNOTFOUND = dxresult_detail::Gfx(859);
constexpr HRESULT DXFILEERR_BADRESOURCE = dxresult_detail::Gfx(860);
constexpr HRESULT DXFILEERR_BADFILETYPE = dxresult_detail::Gfx(861);
constexpr HRESULT DXFILEERR_BADFILEVERSION = dxresult_detail::Gfx(862);
constexpr HRESULT DXFILEERR_BADFILEFLOATSIZE = dxresult_detail::Gfx(863);
constexpr HRESULT DXFILEERR_BADFILECOMPRESSIONTYPE = dxresult_detail::Gfx(864);
constexpr HRESULT DXFILEERR_BADFILE = dxresult_detail::Gfx(865);
constexpr HRESULT DXFILEERR_PARSEERROR = dxresult_detail::Gfx(866);
constexpr HRESULT DXFILEERR_NOTEMPLATE = dxresult_detail::Gfx(867);
constexpr HRESULT DXFILEERR_BADARRAYSIZE = dxresult_detail::Gfx(868);
constexpr HRESULT DXFILEERR_BADDATAREFERENCE = dxresult_detail::Gfx(869);
constexpr HRESULT DXFILEERR_INTERNALERROR = dxresult_detail::Gfx(870);
// Marks the normal end when a file's objects are read one after another, yet it is negative. A
// reading loop must compare with this value before it treats FAILED as an error.
constexpr HRESULT DXFILEERR_NOMOREOBJECTS = dxresult_detail::Gfx(871);
constexpr HRESULT DXFILEERR_BADINTRINSICS = dxresult_detail::Gfx(872);
constexpr HRESULT DXFILEERR_NOMORESTREAMHANDLES = dxresult_detail::Gfx(873);
constexpr HRESULT DXFILEERR_NOMOREDATA = dxresult_detail::Gfx(874);
constexpr HRESULT DXFILEERR_BADCACHEFILE = dxresult_detail::Gfx(875);
constexpr HRESULT DXFILEERR_NOINTERNET = dxresult_detail::Gfx(876);

// ---- sound -------------------------------------------------------------------------
// Several sound failures share the general codes (invalid parameter, generic
// failure, out of memory, unsupported, no interface, access denied).
constexpr HRESULT DS_OK = S_OK;
// 10 is 0x0A, giving 0x8878000A. The names in this group that equal a general code carry no sound
// base, so the upper half cannot be used to recognise a sound failure.
constexpr HRESULT DSERR_ALLOCATED = dxresult_detail::Sound(10);
constexpr HRESULT DSERR_CONTROLUNAVAIL = dxresult_detail::Sound(30);
// The same value as DIERR_INVALIDPARAM and DPNERR_INVALIDPARAM.
constexpr HRESULT DSERR_INVALIDPARAM = E_INVALIDARG;
// A different value from D3DERR_INVALIDCALL: 50 is 0x32, so this is 0x88780032.
constexpr HRESULT DSERR_INVALIDCALL = dxresult_detail::Sound(50);
constexpr HRESULT DSERR_GENERIC = E_FAIL;
constexpr HRESULT DSERR_PRIOLEVELNEEDED = dxresult_detail::Sound(70);
constexpr HRESULT DSERR_OUTOFMEMORY = E_OUTOFMEMORY;
constexpr HRESULT DSERR_BADFORMAT = dxresult_detail::Sound(100);
constexpr HRESULT DSERR_UNSUPPORTED = E_NOTIMPL;
constexpr HRESULT DSERR_NODRIVER = dxresult_detail::Sound(120);
constexpr HRESULT DSERR_ALREADYINITIALIZED = dxresult_detail::Sound(130);
// In DirectSound the buffer's memory was taken away; it has to be restored and filled again before
// use, so callers usually treat this code apart from other failures.
constexpr HRESULT DSERR_BUFFERLOST = dxresult_detail::Sound(150);
constexpr HRESULT DSERR_OTHERAPPHASPRIO = dxresult_detail::Sound(160);
constexpr HRESULT DSERR_UNINITIALIZED = dxresult_detail::Sound(170);
constexpr HRESULT DSERR_NOINTERFACE = E_NOINTERFACE;
constexpr HRESULT DSERR_ACCESSDENIED = E_ACCESSDENIED;
constexpr HRESULT DSERR_BUFFERTOOSMALL = dxresult_detail::Sound(180);
constexpr HRESULT DSERR_DS8_REQUIRED = dxresult_detail::Sound(190);
constexpr HRESULT DSERR_SENDLOOP = dxresult_detail::Sound(200);
constexpr HRESULT DSERR_BADSENDBUFFERGUID = dxresult_detail::Sound(210);
constexpr HRESULT DSERR_FXUNAVAILABLE = dxresult_detail::Sound(220);
// Far outside the run of small codes but still within 16 bits: 4449 is 0x1161, giving 0x88781161.
constexpr HRESULT DSERR_OBJECTNOTFOUND = dxresult_detail::Sound(4449);

// ---- input -------------------------------------------------------------------------
// The input layer's failures are Windows error codes in the general facility.
constexpr HRESULT DI_OK = S_OK;
// Equal to DI_BUFFEROVERFLOW, so the number alone does not tell them apart; the meaning depends on
// which call returned it. Both pass SUCCEEDED, and a caller that cares about dropped events must
// compare explicitly.
constexpr HRESULT DI_NOEFFECT = S_FALSE;          // already acquired / not acquired
constexpr HRESULT DI_BUFFEROVERFLOW = S_FALSE;    // buffered events were dropped
// Low half 0x1E, Windows error 30. It is distinct from DIERR_NOTACQUIRED (error 12), so a caller
// can tell a device that was taken away from one it does not hold.
constexpr HRESULT DIERR_INPUTLOST = dxresult_detail::Make(0x8007001Eu);
constexpr HRESULT DIERR_NOTACQUIRED = dxresult_detail::Make(0x8007000Cu);
// Shares its value with DSERR_ACCESSDENIED, whereas DSERR_OTHERAPPHASPRIO, despite the like name,
// has a sound code of its own.
constexpr HRESULT DIERR_OTHERAPPHASPRIO = E_ACCESSDENIED;
constexpr HRESULT DIERR_ACQUIRED = dxresult_detail::Make(0x800700AAu);
constexpr HRESULT DIERR_NOTINITIALIZED = dxresult_detail::Make(0x80070015u);
constexpr HRESULT DIERR_INVALIDPARAM = E_INVALIDARG;

// ---- network -------------------------------------------------------------------------
constexpr HRESULT DPN_OK = S_OK;
// Written without Make because the top bit is clear and the value fits a signed integer. It passes
// SUCCEEDED but differs from DPN_OK, so a caller must not take the operation as completed.
constexpr HRESULT DPNSUCCESS_PENDING = 0x0015800A;  // an asynchronous operation was started
constexpr HRESULT DPNERR_GENERIC = E_FAIL;
constexpr HRESULT DPNERR_INVALIDPARAM = E_INVALIDARG;
constexpr HRESULT DPNERR_INVALIDPOINTER = E_POINTER;
constexpr HRESULT DPNERR_OUTOFMEMORY = E_OUTOFMEMORY;
constexpr HRESULT DPNERR_UNSUPPORTED = E_NOTIMPL;
constexpr HRESULT DPNERR_NOINTERFACE = E_NOINTERFACE;
constexpr HRESULT DPNERR_PENDING = E_PENDING;
// The layer's own codes start here and mostly rise in steps of 0x10; those above alias general
// codes.
constexpr HRESULT DPNERR_ABORTED = dxresult_detail::Net(0x100);
constexpr HRESULT DPNERR_ADDRESSING = dxresult_detail::Net(0x110);
constexpr HRESULT DPNERR_ALREADYCLOSING = dxresult_detail::Net(0x120);
constexpr HRESULT DPNERR_ALREADYCONNECTED = dxresult_detail::Net(0x130);
constexpr HRESULT DPNERR_ALREADYDISCONNECTING = dxresult_detail::Net(0x140);
constexpr HRESULT DPNERR_ALREADYINITIALIZED = dxresult_detail::Net(0x150);
constexpr HRESULT DPNERR_ALREADYREGISTERED = dxresult_detail::Net(0x160);
constexpr HRESULT DPNERR_BUFFERTOOSMALL = dxresult_detail::Net(0x170);
constexpr HRESULT DPNERR_CANNOTCANCEL = dxresult_detail::Net(0x180);
constexpr HRESULT DPNERR_CANTCREATEGROUP = dxresult_detail::Net(0x190);
constexpr HRESULT DPNERR_CANTCREATEPLAYER = dxresult_detail::Net(0x1A0);
constexpr HRESULT DPNERR_CANTLAUNCHAPPLICATION = dxresult_detail::Net(0x1B0);
constexpr HRESULT DPNERR_CONNECTING = dxresult_detail::Net(0x1C0);
constexpr HRESULT DPNERR_CONNECTIONLOST = dxresult_detail::Net(0x1D0);
constexpr HRESULT DPNERR_CONVERSION = dxresult_detail::Net(0x1E0);
// Falls between two steps: Net(0x1E5) is 0x801581E5. Codes therefore cannot be computed from a
// position in the list.
constexpr HRESULT DPNERR_DATATOOLARGE = dxresult_detail::Net(0x1E5);
constexpr HRESULT DPNERR_DOESNOTEXIST = dxresult_detail::Net(0x1F0);
constexpr HRESULT DPNERR_DUPLICATECOMMAND = dxresult_detail::Net(0x200);
constexpr HRESULT DPNERR_ENDPOINTNOTRECEIVING = dxresult_detail::Net(0x210);
constexpr HRESULT DPNERR_ENUMQUERYTOOLARGE = dxresult_detail::Net(0x220);
constexpr HRESULT DPNERR_ENUMRESPONSETOOLARGE = dxresult_detail::Net(0x230);
constexpr HRESULT DPNERR_EXCEPTION = dxresult_detail::Net(0x240);
// 0x250 is left out before this one, another reason to keep every code written out.
constexpr HRESULT DPNERR_GROUPNOTEMPTY = dxresult_detail::Net(0x260);
constexpr HRESULT DPNERR_HOSTING = dxresult_detail::Net(0x270);
constexpr HRESULT DPNERR_HOSTREJECTEDCONNECTION = dxresult_detail::Net(0x280);
constexpr HRESULT DPNERR_HOSTTERMINATEDSESSION = dxresult_detail::Net(0x290);
constexpr HRESULT DPNERR_INCOMPLETEADDRESS = dxresult_detail::Net(0x2A0);
constexpr HRESULT DPNERR_INVALIDADDRESSFORMAT = dxresult_detail::Net(0x2B0);
constexpr HRESULT DPNERR_INVALIDAPPLICATION = dxresult_detail::Net(0x2C0);
constexpr HRESULT DPNERR_INVALIDCOMMAND = dxresult_detail::Net(0x2D0);
constexpr HRESULT DPNERR_INVALIDDEVICEADDRESS = dxresult_detail::Net(0x2E0);
constexpr HRESULT DPNERR_INVALIDENDPOINT = dxresult_detail::Net(0x2F0);
constexpr HRESULT DPNERR_INVALIDFLAGS = dxresult_detail::Net(0x300);
constexpr HRESULT DPNERR_INVALIDGROUP = dxresult_detail::Net(0x310);
constexpr HRESULT DPNERR_INVALIDHANDLE = dxresult_detail::Net(0x320);
constexpr HRESULT DPNERR_INVALIDHOSTADDRESS = dxresult_detail::Net(0x330);
constexpr HRESULT DPNERR_INVALIDINSTANCE = dxresult_detail::Net(0x340);
constexpr HRESULT DPNERR_INVALIDINTERFACE = dxresult_detail::Net(0x350);
constexpr HRESULT DPNERR_INVALIDOBJECT = dxresult_detail::Net(0x360);
constexpr HRESULT DPNERR_INVALIDPASSWORD = dxresult_detail::Net(0x370);
constexpr HRESULT DPNERR_INVALIDPLAYER = dxresult_detail::Net(0x380);
constexpr HRESULT DPNERR_INVALIDPRIORITY = dxresult_detail::Net(0x390);
constexpr HRESULT DPNERR_INVALIDSTRING = dxresult_detail::Net(0x3A0);
constexpr HRESULT DPNERR_INVALIDURL = dxresult_detail::Net(0x3B0);
constexpr HRESULT DPNERR_INVALIDVERSION = dxresult_detail::Net(0x3C0);
constexpr HRESULT DPNERR_NOCAPS = dxresult_detail::Net(0x3D0);
constexpr HRESULT DPNERR_NOCONNECTION = dxresult_detail::Net(0x3E0);
constexpr HRESULT DPNERR_NOHOSTPLAYER = dxresult_detail::Net(0x3F0);
constexpr HRESULT DPNERR_NOMOREADDRESSCOMPONENTS = dxresult_detail::Net(0x400);
constexpr HRESULT DPNERR_NORESPONSE = dxresult_detail::Net(0x410);
constexpr HRESULT DPNERR_NOTALLOWED = dxresult_detail::Net(0x420);
constexpr HRESULT DPNERR_NOTHOST = dxresult_detail::Net(0x430);
constexpr HRESULT DPNERR_NOTREADY = dxresult_detail::Net(0x440);
constexpr HRESULT DPNERR_NOTREGISTERED = dxresult_detail::Net(0x450);
constexpr HRESULT DPNERR_PLAYERALREADYINGROUP = dxresult_detail::Net(0x460);
constexpr HRESULT DPNERR_PLAYERLOST = dxresult_detail::Net(0x470);
constexpr HRESULT DPNERR_PLAYERNOTINGROUP = dxresult_detail::Net(0x480);
constexpr HRESULT DPNERR_PLAYERNOTREACHABLE = dxresult_detail::Net(0x490);
constexpr HRESULT DPNERR_SENDTOOLARGE = dxresult_detail::Net(0x4A0);
constexpr HRESULT DPNERR_SESSIONFULL = dxresult_detail::Net(0x4B0);
constexpr HRESULT DPNERR_TABLEFULL = dxresult_detail::Net(0x4C0);
constexpr HRESULT DPNERR_TIMEDOUT = dxresult_detail::Net(0x4D0);
constexpr HRESULT DPNERR_UNINITIALIZED = dxresult_detail::Net(0x4E0);
constexpr HRESULT DPNERR_USERCANCEL = dxresult_detail::Net(0x4F0);
