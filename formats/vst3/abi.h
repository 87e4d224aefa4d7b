// The VST 3 binary interface as hosts and modules agree on it: base types, result codes, interface
// ids laid out per platform, the interfaces we implement or call (their methods in slot order), and
// the records passed through pointers. Interfaces are classes of pure virtual methods only, with
// no destructor, so that the compiler lays out their method tables slot for slot.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#if defined(_WIN32)
#define KIV_V3CALL __stdcall
#else
#define KIV_V3CALL
#endif

namespace vst3 {

using tresult = int32_t;
using TBool = uint8_t;
using char16 = char16_t;
using ParamID = uint32_t;
using ParamValue = double;
using SpeakerArrangement = uint64_t;

#if defined(_WIN32)
constexpr tresult kResultOk = 0;
constexpr tresult kResultTrue = 0;
constexpr tresult kResultFalse = 1;
constexpr tresult kInvalidArgument = static_cast<tresult>(0x80070057u);
constexpr tresult kNotImplemented = static_cast<tresult>(0x80004001u);
constexpr tresult kInternalError = static_cast<tresult>(0x80004005u);
constexpr tresult kNotInitialized = static_cast<tresult>(0x8000FFFFu);
constexpr tresult kOutOfMemory = static_cast<tresult>(0x8007000Eu);
constexpr tresult kNoInterface = static_cast<tresult>(0x80004002u);
#else
constexpr tresult kResultOk = 0;
constexpr tresult kResultTrue = 0;
constexpr tresult kResultFalse = 1;
constexpr tresult kInvalidArgument = 2;
constexpr tresult kNotImplemented = 3;
constexpr tresult kInternalError = 4;
constexpr tresult kNotInitialized = 5;
constexpr tresult kOutOfMemory = 6;
constexpr tresult kNoInterface = -1;
#endif

// A class or interface id: four 32-bit words, laid out in memory as the platform expects (COM's
// GUID order on Windows, each word most significant byte first on Linux). The text form, the four
// words in hex, is the same everywhere.
struct Uid {
    uint8_t bytes[16];
    const char* data() const { return reinterpret_cast<const char*>(bytes); }
    bool is(const void* other) const { return other && std::memcmp(bytes, other, 16) == 0; }
};

constexpr Uid makeUid(uint32_t l1, uint32_t l2, uint32_t l3, uint32_t l4) {
#if defined(_WIN32)
    return {{static_cast<uint8_t>(l1), static_cast<uint8_t>(l1 >> 8), static_cast<uint8_t>(l1 >> 16),
             static_cast<uint8_t>(l1 >> 24), static_cast<uint8_t>(l2 >> 16), static_cast<uint8_t>(l2 >> 24),
             static_cast<uint8_t>(l2), static_cast<uint8_t>(l2 >> 8), static_cast<uint8_t>(l3 >> 24),
             static_cast<uint8_t>(l3 >> 16), static_cast<uint8_t>(l3 >> 8), static_cast<uint8_t>(l3),
             static_cast<uint8_t>(l4 >> 24), static_cast<uint8_t>(l4 >> 16), static_cast<uint8_t>(l4 >> 8),
             static_cast<uint8_t>(l4)}};
#else
    return {{static_cast<uint8_t>(l1 >> 24), static_cast<uint8_t>(l1 >> 16), static_cast<uint8_t>(l1 >> 8),
             static_cast<uint8_t>(l1), static_cast<uint8_t>(l2 >> 24), static_cast<uint8_t>(l2 >> 16),
             static_cast<uint8_t>(l2 >> 8), static_cast<uint8_t>(l2), static_cast<uint8_t>(l3 >> 24),
             static_cast<uint8_t>(l3 >> 16), static_cast<uint8_t>(l3 >> 8), static_cast<uint8_t>(l3),
             static_cast<uint8_t>(l4 >> 24), static_cast<uint8_t>(l4 >> 16), static_cast<uint8_t>(l4 >> 8),
             static_cast<uint8_t>(l4)}};
#endif
}

// clang-format off
constexpr Uid kIidFUnknown                   = makeUid(0x00000000, 0x00000000, 0xC0000000, 0x00000046);
constexpr Uid kIidPluginBase                 = makeUid(0x22888DDB, 0x156E45AE, 0x8358B348, 0x08190625);
constexpr Uid kIidPluginFactory              = makeUid(0x7A4D811C, 0x52114A1F, 0xAED9D2EE, 0x0B43BF9F);
constexpr Uid kIidPluginFactory2             = makeUid(0x0007B650, 0xF24B4C0B, 0xA464EDB9, 0xF00B2ABB);
constexpr Uid kIidPluginFactory3             = makeUid(0x4555A2AB, 0xC1234E57, 0x9B122910, 0x36878931);
constexpr Uid kIidBStream                    = makeUid(0xC3BF6EA2, 0x30994752, 0x9B6BF990, 0x1EE33E9B);
constexpr Uid kIidComponent                  = makeUid(0xE831FF31, 0xF2D54301, 0x928EBBEE, 0x25697802);
constexpr Uid kIidAudioProcessor             = makeUid(0x42043F99, 0xB7DA453C, 0xA569E79D, 0x9AAEC33D);
constexpr Uid kIidProcessContextRequirements = makeUid(0x2A654303, 0xEF764E3D, 0x95B5FE83, 0x730EF6D0);
constexpr Uid kIidEditController             = makeUid(0xDCD7BBE3, 0x7742448D, 0xA874AACC, 0x979C759E);
constexpr Uid kIidConnectionPoint            = makeUid(0x70A4156F, 0x6E6E4026, 0x989148BF, 0xAA60D8D1);
constexpr Uid kIidMessage                    = makeUid(0x936F033B, 0xC6C047DB, 0xBB0882F8, 0x13C1E613);
constexpr Uid kIidParameterChanges           = makeUid(0xA4779663, 0x0BB64A56, 0xB44384A8, 0x466FEB9D);
constexpr Uid kIidParamValueQueue            = makeUid(0x01263A18, 0xED074F6F, 0x98C9D356, 0x4686F9BA);
constexpr Uid kIidComponentHandler           = makeUid(0x93A0BEA3, 0x0BD045DB, 0x8E890B0C, 0xC1E46AC6);
constexpr Uid kIidPlugView                   = makeUid(0x5BC32507, 0xD06049EA, 0xA6151B52, 0x2B755B29);
constexpr Uid kIidPlugFrame                  = makeUid(0x367FAF01, 0xAFA94693, 0x8D4DA2A0, 0xED0882A3);
constexpr Uid kIidRunLoop                    = makeUid(0x18C35366, 0x97764F1A, 0x9C5B8385, 0x7A871389);
constexpr Uid kIidEventHandler               = makeUid(0x561E65C9, 0x13A0496F, 0x813A2C35, 0x654D7983);
constexpr Uid kIidTimerHandler               = makeUid(0x10BDD94F, 0x41424774, 0x821FAD8F, 0xECA72CA9);
constexpr Uid kIidHostApplication            = makeUid(0x58E595CC, 0xDB2D4969, 0x8B6AAF8C, 0x36A664E5);
// clang-format on

// ------------------------------------------------------------------------------------------------
// Records

struct PFactoryInfo {
    enum : int32_t { kClassesDiscardable = 1, kComponentNonDiscardable = 8, kUnicode = 16 };
    char vendor[64];
    char url[256];
    char email[128];
    int32_t flags;
};

constexpr int32_t kManyInstances = 0x7FFFFFFF;

struct PClassInfo {
    uint8_t cid[16];
    int32_t cardinality;
    char category[32];
    char name[64];
};

struct PClassInfo2 {
    uint8_t cid[16];
    int32_t cardinality;
    char category[32];
    char name[64];
    uint32_t classFlags;
    char subCategories[128];
    char vendor[64];
    char version[64];
    char sdkVersion[64];
};

struct PClassInfoW {
    uint8_t cid[16];
    int32_t cardinality;
    char category[32];
    char16 name[64];
    uint32_t classFlags;
    char subCategories[128];
    char16 vendor[64];
    char16 version[64];
    char16 sdkVersion[64];
};

enum MediaType : int32_t { kAudio = 0, kEvent = 1 };
enum BusDirection : int32_t { kInput = 0, kOutput = 1 };
enum BusType : int32_t { kMain = 0, kAux = 1 };
enum BusFlags : uint32_t { kDefaultActive = 1 };
enum ProcessMode : int32_t { kRealtime = 0, kPrefetch = 1, kOffline = 2 };
enum SampleSize : int32_t { kSample32 = 0, kSample64 = 1 };
constexpr SpeakerArrangement kStereo = 0x3;

struct BusInfo {
    int32_t mediaType;
    int32_t direction;
    int32_t channelCount;
    char16 name[128];
    int32_t busType;
    uint32_t flags;
};

struct RoutingInfo {
    int32_t mediaType;
    int32_t busIndex;
    int32_t channel;
};

struct ProcessSetup {
    int32_t processMode;
    int32_t symbolicSampleSize;
    int32_t maxSamplesPerBlock;
    double sampleRate;
};

struct AudioBusBuffers {
    int32_t numChannels;
    uint64_t silenceFlags;
    union {
        float** channelBuffers32;
        double** channelBuffers64;
    };
};

class IParameterChanges;
class IEventList;
struct ProcessContext;

struct ProcessData {
    int32_t processMode;
    int32_t symbolicSampleSize;
    int32_t numSamples;
    int32_t numInputs;
    int32_t numOutputs;
    AudioBusBuffers* inputs;
    AudioBusBuffers* outputs;
    IParameterChanges* inputParameterChanges;
    IParameterChanges* outputParameterChanges;
    IEventList* inputEvents;
    IEventList* outputEvents;
    ProcessContext* processContext;
};

struct ParameterInfo {
    enum Flags : int32_t {
        kCanAutomate = 0x1,
        kIsReadOnly = 0x2,
        kIsWrapAround = 0x4,
        kIsList = 0x8,
        kIsHidden = 0x10,
        kIsProgramChange = 0x8000,
        kIsBypass = 0x10000,
    };
    ParamID id;
    char16 title[128];
    char16 shortTitle[128];
    char16 units[128];
    int32_t stepCount;
    double defaultNormalizedValue;
    int32_t unitId;
    int32_t flags;
};

struct ViewRect {
    int32_t left, top, right, bottom;
};

enum RestartFlags : int32_t { kParamValuesChanged = 0x4, kLatencyChanged = 0x8 };
enum SeekMode : int32_t { kSeekSet = 0, kSeekCur = 1, kSeekEnd = 2 };

#if defined(_WIN32) && !defined(_WIN64)
static_assert(sizeof(ProcessData) == 48, "ProcessData");
static_assert(offsetof(ProcessData, inputs) == 20, "ProcessData::inputs");
static_assert(offsetof(ProcessData, processContext) == 44, "ProcessData::processContext");
#else
static_assert(sizeof(ProcessData) == 80, "ProcessData");
static_assert(offsetof(ProcessData, inputs) == 24, "ProcessData::inputs");
static_assert(offsetof(ProcessData, processContext) == 72, "ProcessData::processContext");
#endif
static_assert(sizeof(PFactoryInfo) == 452, "PFactoryInfo");
static_assert(sizeof(PClassInfo) == 116, "PClassInfo");
static_assert(sizeof(PClassInfo2) == 440 && offsetof(PClassInfo2, sdkVersion) == 376, "PClassInfo2");
static_assert(sizeof(PClassInfoW) == 696 && offsetof(PClassInfoW, classFlags) == 180 &&
                  offsetof(PClassInfoW, sdkVersion) == 568,
              "PClassInfoW");
static_assert(sizeof(BusInfo) == 276 && offsetof(BusInfo, busType) == 268, "BusInfo");
static_assert(sizeof(ProcessSetup) == 24 && offsetof(ProcessSetup, sampleRate) == 16, "ProcessSetup");
static_assert(sizeof(AudioBusBuffers) == 24 && offsetof(AudioBusBuffers, channelBuffers32) == 16,
              "AudioBusBuffers");
static_assert(sizeof(ParameterInfo) == 792 && offsetof(ParameterInfo, stepCount) == 772 &&
                  offsetof(ParameterInfo, defaultNormalizedValue) == 776 &&
                  offsetof(ParameterInfo, flags) == 788,
              "ParameterInfo");
static_assert(sizeof(ViewRect) == 16, "ViewRect");

// ------------------------------------------------------------------------------------------------
// Interfaces, methods in slot order

class FUnknown {
  public:
    virtual tresult KIV_V3CALL queryInterface(const char* iid, void** obj) = 0;
    virtual uint32_t KIV_V3CALL addRef() = 0;
    virtual uint32_t KIV_V3CALL release() = 0;
};

class IPluginBase : public FUnknown {
  public:
    virtual tresult KIV_V3CALL initialize(FUnknown* context) = 0;
    virtual tresult KIV_V3CALL terminate() = 0;
};

class IPluginFactory : public FUnknown {
  public:
    virtual tresult KIV_V3CALL getFactoryInfo(PFactoryInfo* info) = 0;
    virtual int32_t KIV_V3CALL countClasses() = 0;
    virtual tresult KIV_V3CALL getClassInfo(int32_t index, PClassInfo* info) = 0;
    virtual tresult KIV_V3CALL createInstance(const char* cid, const char* iid, void** obj) = 0;
};

class IPluginFactory2 : public IPluginFactory {
  public:
    virtual tresult KIV_V3CALL getClassInfo2(int32_t index, PClassInfo2* info) = 0;
};

class IPluginFactory3 : public IPluginFactory2 {
  public:
    virtual tresult KIV_V3CALL getClassInfoUnicode(int32_t index, PClassInfoW* info) = 0;
    virtual tresult KIV_V3CALL setHostContext(FUnknown* context) = 0;
};

class IBStream : public FUnknown {
  public:
    virtual tresult KIV_V3CALL read(void* buffer, int32_t numBytes, int32_t* numBytesRead) = 0;
    virtual tresult KIV_V3CALL write(void* buffer, int32_t numBytes, int32_t* numBytesWritten) = 0;
    virtual tresult KIV_V3CALL seek(int64_t pos, int32_t mode, int64_t* result) = 0;
    virtual tresult KIV_V3CALL tell(int64_t* pos) = 0;
};

class IComponent : public IPluginBase {
  public:
    virtual tresult KIV_V3CALL getControllerClassId(char* classId) = 0;
    virtual tresult KIV_V3CALL setIoMode(int32_t mode) = 0;
    virtual int32_t KIV_V3CALL getBusCount(int32_t type, int32_t dir) = 0;
    virtual tresult KIV_V3CALL getBusInfo(int32_t type, int32_t dir, int32_t index, BusInfo& bus) = 0;
    virtual tresult KIV_V3CALL getRoutingInfo(RoutingInfo& in, RoutingInfo& out) = 0;
    virtual tresult KIV_V3CALL activateBus(int32_t type, int32_t dir, int32_t index, TBool state) = 0;
    virtual tresult KIV_V3CALL setActive(TBool state) = 0;
    virtual tresult KIV_V3CALL setState(IBStream* state) = 0;
    virtual tresult KIV_V3CALL getState(IBStream* state) = 0;
};

class IAudioProcessor : public FUnknown {
  public:
    virtual tresult KIV_V3CALL setBusArrangements(SpeakerArrangement* inputs, int32_t numIns,
                                                  SpeakerArrangement* outputs, int32_t numOuts) = 0;
    virtual tresult KIV_V3CALL getBusArrangement(int32_t dir, int32_t index, SpeakerArrangement& arr) = 0;
    virtual tresult KIV_V3CALL canProcessSampleSize(int32_t symbolicSampleSize) = 0;
    virtual uint32_t KIV_V3CALL getLatencySamples() = 0;
    virtual tresult KIV_V3CALL setupProcessing(ProcessSetup& setup) = 0;
    virtual tresult KIV_V3CALL setProcessing(TBool state) = 0;
    virtual tresult KIV_V3CALL process(ProcessData& data) = 0;
    virtual uint32_t KIV_V3CALL getTailSamples() = 0;
};

class IProcessContextRequirements : public FUnknown {
  public:
    virtual uint32_t KIV_V3CALL getProcessContextRequirements() = 0;
};

class IParamValueQueue : public FUnknown {
  public:
    virtual ParamID KIV_V3CALL getParameterId() = 0;
    virtual int32_t KIV_V3CALL getPointCount() = 0;
    virtual tresult KIV_V3CALL getPoint(int32_t index, int32_t& sampleOffset, ParamValue& value) = 0;
    virtual tresult KIV_V3CALL addPoint(int32_t sampleOffset, ParamValue value, int32_t& index) = 0;
};

class IParameterChanges : public FUnknown {
  public:
    virtual int32_t KIV_V3CALL getParameterCount() = 0;
    virtual IParamValueQueue* KIV_V3CALL getParameterData(int32_t index) = 0;
    virtual IParamValueQueue* KIV_V3CALL addParameterData(const ParamID& id, int32_t& index) = 0;
};

class IMessage;

class IConnectionPoint : public FUnknown {
  public:
    virtual tresult KIV_V3CALL connect(IConnectionPoint* other) = 0;
    virtual tresult KIV_V3CALL disconnect(IConnectionPoint* other) = 0;
    virtual tresult KIV_V3CALL notify(IMessage* message) = 0;
};

class IComponentHandler : public FUnknown {
  public:
    virtual tresult KIV_V3CALL beginEdit(ParamID id) = 0;
    virtual tresult KIV_V3CALL performEdit(ParamID id, ParamValue normalized) = 0;
    virtual tresult KIV_V3CALL endEdit(ParamID id) = 0;
    virtual tresult KIV_V3CALL restartComponent(int32_t flags) = 0;
};

class IPlugView;

class IEditController : public IPluginBase {
  public:
    virtual tresult KIV_V3CALL setComponentState(IBStream* state) = 0;
    virtual tresult KIV_V3CALL setState(IBStream* state) = 0;
    virtual tresult KIV_V3CALL getState(IBStream* state) = 0;
    virtual int32_t KIV_V3CALL getParameterCount() = 0;
    virtual tresult KIV_V3CALL getParameterInfo(int32_t index, ParameterInfo& info) = 0;
    virtual tresult KIV_V3CALL getParamStringByValue(ParamID id, ParamValue normalized, char16* string) = 0;
    virtual tresult KIV_V3CALL getParamValueByString(ParamID id, char16* string, ParamValue& normalized) = 0;
    virtual ParamValue KIV_V3CALL normalizedParamToPlain(ParamID id, ParamValue normalized) = 0;
    virtual ParamValue KIV_V3CALL plainParamToNormalized(ParamID id, ParamValue plain) = 0;
    virtual ParamValue KIV_V3CALL getParamNormalized(ParamID id) = 0;
    virtual tresult KIV_V3CALL setParamNormalized(ParamID id, ParamValue value) = 0;
    virtual tresult KIV_V3CALL setComponentHandler(IComponentHandler* handler) = 0;
    virtual IPlugView* KIV_V3CALL createView(const char* name) = 0;
};

class IPlugFrame;

class IPlugView : public FUnknown {
  public:
    virtual tresult KIV_V3CALL isPlatformTypeSupported(const char* type) = 0;
    virtual tresult KIV_V3CALL attached(void* parent, const char* type) = 0;
    virtual tresult KIV_V3CALL removed() = 0;
    virtual tresult KIV_V3CALL onWheel(float distance) = 0;
    virtual tresult KIV_V3CALL onKeyDown(char16 key, int16_t keyCode, int16_t modifiers) = 0;
    virtual tresult KIV_V3CALL onKeyUp(char16 key, int16_t keyCode, int16_t modifiers) = 0;
    virtual tresult KIV_V3CALL getSize(ViewRect* size) = 0;
    virtual tresult KIV_V3CALL onSize(ViewRect* newSize) = 0;
    virtual tresult KIV_V3CALL onFocus(TBool state) = 0;
    virtual tresult KIV_V3CALL setFrame(IPlugFrame* frame) = 0;
    virtual tresult KIV_V3CALL canResize() = 0;
    virtual tresult KIV_V3CALL checkSizeConstraint(ViewRect* rect) = 0;
};

class IPlugFrame : public FUnknown {
  public:
    virtual tresult KIV_V3CALL resizeView(IPlugView* view, ViewRect* newSize) = 0;
};

class IEventHandler : public FUnknown {
  public:
    virtual void KIV_V3CALL onFDIsSet(int fd) = 0;
};

class ITimerHandler : public FUnknown {
  public:
    virtual void KIV_V3CALL onTimer() = 0;
};

class IRunLoop : public FUnknown {
  public:
    virtual tresult KIV_V3CALL registerEventHandler(IEventHandler* handler, int fd) = 0;
    virtual tresult KIV_V3CALL unregisterEventHandler(IEventHandler* handler) = 0;
    virtual tresult KIV_V3CALL registerTimer(ITimerHandler* handler, uint64_t milliseconds) = 0;
    virtual tresult KIV_V3CALL unregisterTimer(ITimerHandler* handler) = 0;
};

class IHostApplication : public FUnknown {
  public:
    virtual tresult KIV_V3CALL getName(char16* name) = 0;
    virtual tresult KIV_V3CALL createInstance(char* cid, char* iid, void** obj) = 0;
};

// Copies an 8-bit text into a UTF-16 field of `capacity` units, always terminated.
inline void copyText16(char16* out, const char* text, int capacity) {
    int i = 0;
    for (; text && text[i] && i < capacity - 1; ++i)
        out[i] = static_cast<char16>(static_cast<unsigned char>(text[i]));
    for (; i < capacity; ++i)
        out[i] = 0;
}
// Copies an 8-bit text into an 8-bit field, terminated and zero-filled.
inline void copyText8(char* out, const char* text, int capacity) {
    int i = 0;
    for (; text && text[i] && i < capacity - 1; ++i)
        out[i] = text[i];
    for (; i < capacity; ++i)
        out[i] = 0;
}

} // namespace vst3
