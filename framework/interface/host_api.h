// The host's filter plug-in interface, declared from its published binary layout.
// Every offset a host relies on is checked below, so a layout slip fails the build.
#pragma once

#include <stddef.h>
#include <stdint.h>

#if defined(_WIN32) && !defined(_WIN64)
// The convention is spelled out on 32-bit Windows, where a build switch could change the default
// and caller and callee would then disagree about the stack.
#define VW_CDECL __cdecl
#elif defined(_WIN64) || defined(__x86_64__) || defined(__aarch64__)
// x64 and ARM64; also native Linux builds of the kernels' tests (sanitizers, qemu), whose records
// have the same layout (the checks below prove it).
#define VW_CDECL
#else
#error "the filter interface is declared for Windows targets only"
#endif

typedef unsigned char Boolean;
typedef int16_t int16;
typedef uint16_t uint16;
typedef int32_t int32;
typedef uint32_t uint32;
// Signed 16.16 fixed point: 0x10000 is 1.0 and 0x18000 is 1.5.
typedef int32 Fixed;
typedef uint32 OSType;
// Points to a master pointer, which in turn holds the data address; parametersRecord reads it that
// way, and FallbackHandle puts its data address first to match.
typedef char** Handle;
typedef struct OpaqueBufferID* BufferID;

// Vertical comes first, the reverse of a Windows POINT.
struct Point {
    int16 v;
    int16 h;
};

// Bottom and right are exclusive: the row at 10 is asked for as top 10, bottom 11. Subtract in 32
// bits, as measureArea does, since -32768 to 32767 spans 65535.
struct Rect {
    int16 top;
    int16 left;
    int16 bottom;
    int16 right;
};

struct RGBColor {
    uint16 red;
    uint16 green;
    uint16 blue;
};

typedef unsigned char FilterColor[4];

struct PlugInMonitor {
    Fixed gamma;
    Fixed redX, redY;
    Fixed greenX, greenY;
    Fixed blueX, blueY;
    Fixed whiteX, whiteY;
    Fixed ambient;
};

// Host callbacks: all cdecl.
typedef Boolean(VW_CDECL* TestAbortProc)(void);
typedef void(VW_CDECL* ProgressProc)(int32 done, int32 total);
// Asks the host to serve the standing requests inside the call. The driver copies the return value
// to the result word, so a non-zero value ends the run.
typedef int16(VW_CDECL* AdvanceStateProc)(void);
// Type for procs that only take up space in these records; a call through one would first need its
// real signature.
typedef void(VW_CDECL* AnyHostProc)(void);

typedef int16(VW_CDECL* AllocateBufferProc)(int32 size, BufferID* id);
typedef char*(VW_CDECL* LockBufferProc)(BufferID id, Boolean moveHigh);
typedef void(VW_CDECL* UnlockBufferProc)(BufferID id);
typedef void(VW_CDECL* FreeBufferProc)(BufferID id);
typedef int32(VW_CDECL* BufferSpaceProc)(void);

typedef Handle(VW_CDECL* NewPIHandleProc)(int32 size);
typedef void(VW_CDECL* DisposePIHandleProc)(Handle h);
typedef int32(VW_CDECL* GetPIHandleSizeProc)(Handle h);
typedef int16(VW_CDECL* SetPIHandleSizeProc)(Handle h, int32 size);
typedef char*(VW_CDECL* LockPIHandleProc)(Handle h, Boolean moveHigh);
typedef void(VW_CDECL* UnlockPIHandleProc)(Handle h);

// Suites: natural alignment; version and count first, then the procs.
struct BufferProcs {
    int16 bufferProcsVersion;
    int16 numBufferProcs;
    AllocateBufferProc allocateProc;
    LockBufferProc lockProc;
    UnlockBufferProc unlockProc;
    FreeBufferProc freeProc;
    BufferSpaceProc spaceProc;
    // Beyond the five procs that kMinBufferProcs guarantees, so a host's record may end before
    // this field. Check numBufferProcs before reading it or the two below.
    AnyHostProc reserveProc;
    AnyHostProc allocateProc64;
    AnyHostProc spaceProc64;
};

struct HandleProcs {
    int16 handleProcsVersion;
    int16 numHandleProcs;
    NewPIHandleProc newProc;
    DisposePIHandleProc disposeProc;
    GetPIHandleSizeProc getSizeProc;
    SetPIHandleSizeProc setSizeProc;
    LockPIHandleProc lockProc;
    UnlockPIHandleProc unlockProc;
    // The seventh proc: covered by the minimum count but not tested for null. The eighth, below,
    // lies past that minimum.
    AnyHostProc recoverSpaceProc;
    AnyHostProc disposeRegularHandleProc;
};

#pragma pack(push, 4)
// The part of the record every host provides. Hosts allocate more behind it; nothing past
// outNonLayerPlanes is relied on.
struct FilterRecord {
    // Packing to 4 bytes matters on x64: abortProc follows at offset 4, where natural alignment
    // would put it at 8 and shift the fields behind it.
    int32 serialNumber;
    TestAbortProc abortProc;
    ProgressProc progressProc;
    Handle parameters;
    Point imageSize;
    int16 planes;
    // Saved in Prepare and put back at the start of a run, then read again for each row request,
    // so a change made by the host takes effect mid-run.
    Rect filterRect;
    RGBColor background;
    RGBColor foreground;
    int32 maxSpace;
    int32 bufferSpace;
    // inRect, outRect and maskRect are the module's requests, written before the host delivers.
    // All three empty tells the host that the run is over.
    Rect inRect;
    int16 inLoPlane;
    int16 inHiPlane;
    Rect outRect;
    int16 outLoPlane;
    int16 outHiPlane;
    // Holds the row delivered for the standing requests; if this or outData is null, stepRow skips
    // the kernel but still advances.
    void* inData;
    int32 inRowBytes;
    void* outData;
    int32 outRowBytes;
    Boolean isFloating;
    // Non-zero makes requestRow ask for a mask window: with a zero offset, row 10 of a taller area
    // starting at 0 gives maskRect top 8, bottom 12. Zero gives an empty maskRect.
    Boolean haveMask;
    Boolean autoMask;
    Rect maskRect;
    void* maskData;
    int32 maskRowBytes;
    FilterColor backColor;
    FilterColor foreColor;
    OSType hostSig;
    AnyHostProc hostProc;
    int16 imageMode;
    Fixed imageHRes;
    Fixed imageVRes;
    Point floatCoord;
    Point wholeSize;
    PlugInMonitor monitor;
    void* platformData;
    BufferProcs* bufferProcs;
    void* resourceProcs;
    AnyHostProc processEvent;
    AnyHostProc displayPixels;
    HandleProcs* handleProcs;
    Boolean supportsDummyChannels;
    Boolean supportsAlternateLayouts;
    int16 wantLayout;
    int16 filterCase;
    int16 dummyPlaneValue;
    void* premiereHook;
    // May be null: each Continue then filters one row and returns, and the host delivers the next
    // one between calls.
    AdvanceStateProc advanceState;
    Boolean supportsAbsolute;
    Boolean wantsAbsolute;
    AnyHostProc getPropertyObsolete;
    Boolean cannotUndo;
    Boolean supportsPadding;
    int16 inputPadding;
    int16 outputPadding;
    int16 maskPadding;
    char samplingSupport;
    char reservedByte;
    Fixed inputRate;
    Fixed maskRate;
    AnyHostProc colorServices;
    int16 inLayerPlanes;
    int16 inTransparencyMask;
    int16 inLayerMasks;
    int16 inInvertedLayerMasks;
    int16 inNonLayerPlanes;
    int16 outLayerPlanes;
    int16 outTransparencyMask;
    int16 outLayerMasks;
    int16 outInvertedLayerMasks;
    int16 outNonLayerPlanes;
};
#pragma pack(pop)

// The About selector's record: only its size matters to us.
struct AboutRecord {
    void* platformData;
    void* sSPBasic;
    void* plugInRef;
    // Fills the record to 256 bytes: 244 here with 4-byte pointers, 232 with 8-byte ones.
    char reserved[256 - 3 * sizeof(void*)];
};

constexpr int16 filterSelectorAbout = 0;
// Selectors 1 to 5 index selectorHandlers after subtracting 1, so filterSelectorStart, 3, reaches
// element 2, onStart. The values and that table must stay in step.
constexpr int16 filterSelectorParameters = 1;
constexpr int16 filterSelectorPrepare = 2;
constexpr int16 filterSelectorStart = 3;
constexpr int16 filterSelectorContinue = 4;
constexpr int16 filterSelectorFinish = 5;

constexpr int16 noErr = 0;
constexpr int16 memFullErr = -108;
constexpr int16 userCanceledErr = -128;
constexpr int16 filterBadParameters = -30100;
// Our own positive code: the module has already told the user, the host says nothing more.
constexpr int16 errScratchUnavailable = 3;
// The About box could not be shown (no template, no display): the module told nobody, so the
// code is negative and the host says it in its own words.
constexpr int16 errAboutBoxNotShown = -1;

constexpr int16 filterCaseUnsupported = 0;
constexpr int16 filterCaseFlatImageNoSelection = 1;
constexpr int16 filterCaseFlatImageWithSelection = 2;
constexpr int16 filterCaseFloatingSelection = 3;
constexpr int16 filterCaseEditableTransparencyNoSelection = 4;
constexpr int16 filterCaseEditableTransparencyWithSelection = 5;
constexpr int16 filterCaseProtectedTransparencyNoSelection = 6;
constexpr int16 filterCaseProtectedTransparencyWithSelection = 7;

constexpr int16 plugInModeBitmap = 0;
constexpr int16 plugInModeGrayScale = 1;
constexpr int16 plugInModeIndexedColor = 2;
constexpr int16 plugInModeRGBColor = 3;

constexpr int16 plugInWantsEdgeReplication = -1;
constexpr int16 plugInDoesNotWantPadding = -2;

// Versions must match exactly while the counts are minimums, so a host with a longer suite of the
// same version is accepted.
const int16 kBufferProcsVersion = 2;
const uint16 kMinBufferProcs = 5;
const int16 kHandleProcsVersion = 1;
const uint16 kMinHandleProcs = 7;
const Fixed kFixedOne = 0x10000;

// The word behind data holds the FilterGlobals handle between calls; 0 means none exists yet, and
// acquireGlobals makes one.
typedef void(VW_CDECL* FilterEntryProc)(int16 selector, void* record, intptr_t* data, int16* result);

// ---- layout checks -------------------------------------------------------------------------
static_assert(sizeof(Boolean) == 1 && sizeof(Fixed) == 4 && sizeof(OSType) == 4, "basic types");
static_assert(sizeof(Point) == 4 && sizeof(Rect) == 8 && sizeof(RGBColor) == 6, "small records");
static_assert(sizeof(FilterColor) == 4 && sizeof(PlugInMonitor) == 40, "colour records");
static_assert(sizeof(AboutRecord) == 256, "AboutRecord");
static_assert(sizeof(intptr_t) == sizeof(void*), "the data word is pointer-sized");

// Picks the expected offset by pointer size; on failure the message names the field, such as
// FilterRecord.planes.
#define VW_OFFSET(type, field, win32, x64) \
    static_assert(offsetof(type, field) == (sizeof(void*) == 4 ? (win32) : (x64)), #type "." #field)

VW_OFFSET(BufferProcs, bufferProcsVersion, 0, 0);
VW_OFFSET(BufferProcs, numBufferProcs, 2, 2);
VW_OFFSET(BufferProcs, allocateProc, 4, 8);
VW_OFFSET(BufferProcs, lockProc, 8, 16);
VW_OFFSET(BufferProcs, unlockProc, 12, 24);
VW_OFFSET(BufferProcs, freeProc, 16, 32);
VW_OFFSET(BufferProcs, spaceProc, 20, 40);
// Seven pointers past allocateProc: 4 + 7 * 4 = 32 and 8 + 7 * 8 = 64. This also pins the size of
// the two fields skipped above.
VW_OFFSET(BufferProcs, spaceProc64, 32, 64);
VW_OFFSET(HandleProcs, handleProcsVersion, 0, 0);
VW_OFFSET(HandleProcs, numHandleProcs, 2, 2);
VW_OFFSET(HandleProcs, newProc, 4, 8);
VW_OFFSET(HandleProcs, disposeProc, 8, 16);
VW_OFFSET(HandleProcs, getSizeProc, 12, 24);
VW_OFFSET(HandleProcs, setSizeProc, 16, 32);
VW_OFFSET(HandleProcs, lockProc, 20, 40);
VW_OFFSET(HandleProcs, unlockProc, 24, 48);
VW_OFFSET(HandleProcs, disposeRegularHandleProc, 32, 64);

VW_OFFSET(FilterRecord, serialNumber, 0, 0);
VW_OFFSET(FilterRecord, abortProc, 4, 4);
VW_OFFSET(FilterRecord, progressProc, 8, 12);
VW_OFFSET(FilterRecord, parameters, 12, 20);
VW_OFFSET(FilterRecord, imageSize, 16, 28);
VW_OFFSET(FilterRecord, planes, 20, 32);
VW_OFFSET(FilterRecord, filterRect, 22, 34);
VW_OFFSET(FilterRecord, background, 30, 42);
VW_OFFSET(FilterRecord, foreground, 36, 48);
// The foreground colour ends at 42, and two bytes of padding bring this int32 to 44; on x64, 54
// becomes 56.
VW_OFFSET(FilterRecord, maxSpace, 44, 56);
VW_OFFSET(FilterRecord, bufferSpace, 48, 60);
VW_OFFSET(FilterRecord, inRect, 52, 64);
VW_OFFSET(FilterRecord, inLoPlane, 60, 72);
VW_OFFSET(FilterRecord, inHiPlane, 62, 74);
VW_OFFSET(FilterRecord, outRect, 64, 76);
VW_OFFSET(FilterRecord, outLoPlane, 72, 84);
VW_OFFSET(FilterRecord, outHiPlane, 74, 86);
VW_OFFSET(FilterRecord, inData, 76, 88);
VW_OFFSET(FilterRecord, inRowBytes, 80, 96);
VW_OFFSET(FilterRecord, outData, 84, 100);
VW_OFFSET(FilterRecord, outRowBytes, 88, 108);
VW_OFFSET(FilterRecord, isFloating, 92, 112);
VW_OFFSET(FilterRecord, haveMask, 93, 113);
VW_OFFSET(FilterRecord, autoMask, 94, 114);
VW_OFFSET(FilterRecord, maskRect, 96, 116);
VW_OFFSET(FilterRecord, maskData, 104, 124);
VW_OFFSET(FilterRecord, maskRowBytes, 108, 132);
VW_OFFSET(FilterRecord, backColor, 112, 136);
VW_OFFSET(FilterRecord, foreColor, 116, 140);
VW_OFFSET(FilterRecord, hostSig, 120, 144);
VW_OFFSET(FilterRecord, hostProc, 124, 148);
VW_OFFSET(FilterRecord, imageMode, 128, 156);
VW_OFFSET(FilterRecord, imageHRes, 132, 160);
VW_OFFSET(FilterRecord, imageVRes, 136, 164);
VW_OFFSET(FilterRecord, floatCoord, 140, 168);
VW_OFFSET(FilterRecord, wholeSize, 144, 172);
VW_OFFSET(FilterRecord, monitor, 148, 176);
VW_OFFSET(FilterRecord, platformData, 188, 216);
VW_OFFSET(FilterRecord, bufferProcs, 192, 224);
VW_OFFSET(FilterRecord, resourceProcs, 196, 232);
VW_OFFSET(FilterRecord, processEvent, 200, 240);
VW_OFFSET(FilterRecord, displayPixels, 204, 248);
VW_OFFSET(FilterRecord, handleProcs, 208, 256);
VW_OFFSET(FilterRecord, supportsDummyChannels, 212, 264);
VW_OFFSET(FilterRecord, supportsAlternateLayouts, 213, 265);
VW_OFFSET(FilterRecord, wantLayout, 214, 266);
VW_OFFSET(FilterRecord, filterCase, 216, 268);
VW_OFFSET(FilterRecord, dummyPlaneValue, 218, 270);
VW_OFFSET(FilterRecord, premiereHook, 220, 272);
VW_OFFSET(FilterRecord, advanceState, 224, 280);
VW_OFFSET(FilterRecord, supportsAbsolute, 228, 288);
VW_OFFSET(FilterRecord, wantsAbsolute, 229, 289);
// Alignment stops at 4: on x64 the Booleans end at 290 and this pointer sits at 292, where 8-byte
// alignment would give 296.
VW_OFFSET(FilterRecord, getPropertyObsolete, 232, 292);
VW_OFFSET(FilterRecord, cannotUndo, 236, 300);
VW_OFFSET(FilterRecord, supportsPadding, 237, 301);
VW_OFFSET(FilterRecord, inputPadding, 238, 302);
VW_OFFSET(FilterRecord, outputPadding, 240, 304);
VW_OFFSET(FilterRecord, maskPadding, 242, 306);
VW_OFFSET(FilterRecord, samplingSupport, 244, 308);
VW_OFFSET(FilterRecord, reservedByte, 245, 309);
VW_OFFSET(FilterRecord, inputRate, 248, 312);
VW_OFFSET(FilterRecord, maskRate, 252, 316);
VW_OFFSET(FilterRecord, colorServices, 256, 320);
VW_OFFSET(FilterRecord, inLayerPlanes, 260, 328);
VW_OFFSET(FilterRecord, inNonLayerPlanes, 268, 336);
VW_OFFSET(FilterRecord, outLayerPlanes, 270, 338);
VW_OFFSET(FilterRecord, outTransparencyMask, 272, 340);
VW_OFFSET(FilterRecord, outNonLayerPlanes, 278, 346);
// The last int16 ends at 280, or 348 on x64. 348 is not a multiple of 8, so this also proves the
// packing is in force.
static_assert(sizeof(FilterRecord) == (sizeof(void*) == 4 ? 280 : 348), "FilterRecord prefix");

#undef VW_OFFSET
