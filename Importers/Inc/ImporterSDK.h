/* The classic importer protocol, as host and plug-ins both see it: the entry
 * point, the host's standard-parameter record and function tables, the suite
 * table with the basic suite, SDK string handles, the selector numbers, the
 * plug-in results and the resource table that describes a plug-in file.
 *
 * Plain C, so that plug-ins written in C include it as well. Records are
 * naturally aligned (never packed); pointers, handles and words that carry a
 * pointer are pointer-sized, every other word keeps its width. The
 * static_asserts at the foot pin every offset on this platform. Records that
 * only later callers use come with them. */
#ifndef KELVRA_IMPORTERS_IMPORTER_SDK_H
#define KELVRA_IMPORTERS_IMPORTER_SDK_H

#include <stddef.h>
#include <stdint.h>
#ifndef __cplusplus
#include <uchar.h>
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* Plug-ins build with hidden visibility; what the host looks up is marked. */
#define CV_PLUGIN_EXPORT __attribute__((visibility("default")))

/* A plug-in answers every call; it catches its own exceptions. */
typedef int32_t (*xImportEntryFunc)(int32_t selector, void* stdParms, intptr_t param1, intptr_t param2);
#define CV_IMPORT_ENTRY_NAME "xImportEntry"

/* ------------------------------------------------------------------------
 * Selectors. One list, one name per number; C gets kImportSelector_<Name>,
 * C++ the scoped ImportSelector::<Name>. */
#define CV_IMPORT_SELECTORS(X) \
  X(Init, 0)                   \
  X(Shutdown, 1)               \
  X(GetFrame, 5)               \
  X(QuietFile, 8)              \
  X(CloseFile, 9)              \
  X(GetAnalysisText, 12)       \
  X(GetDataRateAnalysis, 13)   \
  X(GetIndFormat, 14)          \
  X(GetMetaData, 23)           \
  X(SetMetaData, 24)           \
  X(ImportAudio, 25)           \
  X(GetIndPixelFormat, 27)     \
  X(QuerySupportsVersion7, 28) \
  X(ResetSequentialAudio, 29)  \
  X(GetSequentialAudio, 30)    \
  X(GetRollCrawlInfo, 32)      \
  X(RenderRollCrawlFrame, 33)  \
  X(QuerySupportsVersion8, 36) \
  X(GetInfo, 37)               \
  X(CreateNewFile, 38)         \
  X(OpenFile, 39)              \
  X(SaveFile, 40)              \
  X(DeleteFile, 41)            \
  X(CalcTrimmedSize, 42)       \
  X(CheckTrim, 43)             \
  X(TrimFile, 44)              \
  X(GetPreferredFrameSize, 45) \
  X(CreateAsyncImporter, 46)   \
  X(GetSourceVideo, 47)        \
  X(DeferredProcessing, 48)    \
  X(GetPeaks, 49)              \
  X(ReattachAccelerator, 50)   \
  X(CopyFile, 51)              \
  X(GetTimeInfo, 52)           \
  X(SetTimeInfo, 53)           \
  X(GetSubTypeNames, 54)       \
  X(GetRecordDateTime, 55)     \
  X(GetCopyDestination, 56)    \
  X(QueryContentState, 57)

#ifdef __cplusplus
#define CV_SELECTOR_ENUMERATOR(name, number) name = number,
enum class ImportSelector : int32_t { CV_IMPORT_SELECTORS(CV_SELECTOR_ENUMERATOR) };
#else
#define CV_SELECTOR_ENUMERATOR(name, number) kImportSelector_##name = number,
enum { CV_IMPORT_SELECTORS(CV_SELECTOR_ENUMERATOR) };
#endif
#undef CV_SELECTOR_ENUMERATOR

/* ------------------------------------------------------------------------
 * Plug-in results: what the host's result map knows by name. */
enum {
  kImportResult_NoError = 0,
  kImportResult_CannotLoad = 4,      /* the host could not load the plug-in */
  kImportResult_Fault = 5,           /* a fault inside the plug-in, handled by the host */
  kImportResult_NewFileCreated = 17, /* CreateNewFile: counts as success */
  kImportResult_CannotTrim = 20,
  kImportResult_SupportsVersion7 = 100, /* answer to QuerySupportsVersion7 */
  kImportResult_SupportsVersion8 = 101, /* answer to QuerySupportsVersion8 */
  kImportResult_Aborted = 300,
  kImportResult_NoMoreFormats = 301, /* GetIndFormat past the last format */
  kImportResult_InitCacheable = 400  /* Init: success, and the capabilities may be cached */
};

/* ------------------------------------------------------------------------
 * Plug-in kit codes of media values. */

/* A time base: `scale` units a second, one sample lasting `sampleSize`
 * units; `value` is a position in those units. */
typedef struct TDB_TimeRecord {
  int32_t value;
  int32_t scale;
  int32_t sampleSize;
} TDB_TimeRecord;

enum {
  kCvFieldType_Progressive = 0,
  kCvFieldType_UpperFirst = 1,
  kCvFieldType_LowerFirst = 2,
  kCvFieldType_Unknown = 3
};

enum {
  kCvAlphaType_None = 0,
  kCvAlphaType_Straight = 1,
  kCvAlphaType_PremultipliedBlack = 2,
  kCvAlphaType_PremultipliedColor = 3 /* over another matte colour */
};

enum {
  kCvAudioSampleType_8BitInt = 1,
  kCvAudioSampleType_16BitInt = 2,
  kCvAudioSampleType_24BitInt = 3,
  kCvAudioSampleType_32BitInt = 4,
  kCvAudioSampleType_32BitFloat = 5,
  kCvAudioSampleType_64BitFloat = 6,
  kCvAudioSampleType_Compressed = 7
};

/* The 2:3 pulldown pair a clip's first frame holds. */
enum {
  kCvPulldownCadence_None = 0,
  kCvPulldownCadence_AA = 1,
  kCvPulldownCadence_BB = 2,
  kCvPulldownCadence_BC = 3,
  kCvPulldownCadence_CD = 4,
  kCvPulldownCadence_DD = 5
};

enum {
  kCvTimeFormat_Frames = 0,
  kCvTimeFormat_24Timecode = 1,
  kCvTimeFormat_25Timecode = 2,
  kCvTimeFormat_2997DropTimecode = 3,
  kCvTimeFormat_2997NonDropTimecode = 4,
  kCvTimeFormat_30Timecode = 5,
  kCvTimeFormat_50Timecode = 6,
  kCvTimeFormat_5994DropTimecode = 7,
  kCvTimeFormat_5994NonDropTimecode = 8,
  kCvTimeFormat_60Timecode = 9,
  kCvTimeFormat_23976Timecode = 10,
  kCvTimeFormat_16mmFeetFrames = 11,
  kCvTimeFormat_35mmFeetFrames = 12,
  kCvTimeFormat_AudioSamples = 13,
  kCvTimeFormat_AudioMilliseconds = 14
};

/* The interface version in every standard-parameter record. */
#define CV_IMPORTER_INTERFACE_VERSION 10

/* ------------------------------------------------------------------------
 * Host records. */

/* A plug-in's private pointer per plug-in class, parked with the host. */
typedef struct ClassDataFuncs {
  int32_t (*SetClassData)(uint32_t classID, void* data);
  void* (*GetClassData)(uint32_t classID);
} ClassDataFuncs;

typedef struct ImportHostFuncs {
  const ClassDataFuncs* classFuncs;
  void* reserved01;
  void* reserved02;
} ImportHostFuncs;

/* 16-byte handle of a text the suite registry keeps; 0/0 is no text. */
typedef struct CvSDKString {
  uint64_t id;
  uint64_t check;
} CvSDKString;

/* The suite registry's basic suite: named suites by 8-bit name and version.
 * AcquireSuite answers 0 and the suite's table, anything else and null. */
typedef struct CvBasicSuite {
  int32_t (*AcquireSuite)(const char* name, int32_t version, const void** suite);
  int32_t (*ReleaseSuite)(const char* name, int32_t version);
} CvBasicSuite;

/* The memory functions of the suite table: the ninth allocates a block of
 * plug-in memory (the host measures and frees it). */
typedef struct CvMemoryFuncs {
  void* reserved00;
  void* reserved01;
  void* reserved02;
  void* reserved03;
  void* reserved04;
  void* reserved05;
  void* reserved06;
  void* reserved07;
  char* (*newPtr)(int32_t size);
} CvMemoryFuncs;

/* The file-filter callback of the import API: the open-dialog filter text
 * of a kind of file (1 still images, 2 audio, 3 movies, 4 all supported
 * media) as UTF-8 into `buffer` of `size` bytes, NULs included; 0, or -1
 * when the text cannot be given. */
typedef int32_t (*CvFileFilterFunc)(uint32_t kind, char* buffer, uint32_t size);

/* The utility functions of the suite table: the eighth gives the basic
 * suite, the ninth is the import API's file-filter callback (null until the
 * import API installs it). */
typedef struct CvUtilityFuncs {
  void* reserved00;
  void* reserved01;
  void* reserved02;
  void* reserved03;
  void* reserved04;
  void* reserved05;
  void* reserved06;
  const CvBasicSuite* (*getSPBasicSuite)(void);
  CvFileFilterFunc fileFilterCallback;
} CvUtilityFuncs;

/* The process-wide suite table. */
typedef struct CvPluginSuites {
  void* reserved00;
  const CvMemoryFuncs* memFuncs;
  void* reserved02;
  void* reserved03;
  const CvUtilityFuncs* utilFuncs;
  const void* timelineFuncs; /* null for now */
} CvPluginSuites;

/* Handed to every call; one record for the whole process. */
typedef struct ImporterStdParms {
  int32_t interfaceVer;
  const ImportHostFuncs* funcs;
  const CvPluginSuites* piSuites;
} ImporterStdParms;

/* ------------------------------------------------------------------------
 * Resources. A plug-in file carries a table of resources in its ELF section
 * ".kvres": entries one after another, each {type, id, size, bytes} with
 * the bytes padded to a multiple of four. The host reads the table from the
 * file without loading the plug-in. */
#define CV_RESOURCE_SECTION ".kvres"

typedef struct CvResourceHeader {
  uint32_t type; /* four-character code, e.g. 'IMPT', as a little-endian word */
  int32_t id;
  uint32_t size; /* of the bytes that follow, before padding */
} CvResourceHeader;

/* The plug-in description record (resource 'PiPL' 16000). Texts are UTF-8
 * with their terminating zero inside the field. */
#define CV_PIPL_TYPE 0x5069504Cu /* 'PiPL' */
#define CV_PIPL_ID 16000
#define CV_PIPL_TEXT 64
typedef struct CvPiPLRecord {
  uint32_t kind; /* 'IMPT' for a classic importer */
  uint32_t version;
  char title[CV_PIPL_TEXT];
  char matchName[CV_PIPL_TEXT];
  char category[CV_PIPL_TEXT];
  char entryName[CV_PIPL_TEXT];
} CvPiPLRecord;

#define CV_IMPT_TYPE 0x494D5054u /* 'IMPT' */
#define CV_IMPT_ID 1000

#define CV_RESOURCE_ATTRIBUTES __attribute__((section(CV_RESOURCE_SECTION), used, aligned(4)))

/* One resource of raw bytes:
 *   CV_RESOURCE(impt, CV_IMPT_TYPE, CV_IMPT_ID, 0, 0, 'V', 'I', 'V', 'A');
 * The byte list must not be empty. */
#define CV_RESOURCE(ident, restype, resid, ...)                                                   \
  static const struct {                                                                           \
    CvResourceHeader header;                                                                      \
    uint8_t bytes[sizeof((const uint8_t[]){__VA_ARGS__})];                                        \
  } ident CV_RESOURCE_ATTRIBUTES = {{(restype), (resid), sizeof((const uint8_t[]){__VA_ARGS__})}, \
                                    {__VA_ARGS__}}

/* The description record as a resource. */
#define CV_PIPL_RESOURCE(ident, kindCode, versionNumber, titleText, matchText, categoryText, entryText) \
  static const struct {                                                                                 \
    CvResourceHeader header;                                                                            \
    CvPiPLRecord record;                                                                                \
  } ident CV_RESOURCE_ATTRIBUTES = {                                                                    \
      {CV_PIPL_TYPE, CV_PIPL_ID, sizeof(CvPiPLRecord)},                                                 \
      {(kindCode), (versionNumber), titleText, matchText, categoryText, entryText}}

/* ------------------------------------------------------------------------
 * Records of the host's own calls. */

/* The capability record handed to Init (param1). 42 little-endian words at
 * fixed offsets; the host fills its defaults, the plug-in sets what it can.
 * The accelerator buffer's address does not fit the 32-bit word at 0x4C on
 * this platform: that word stays 0 and the address sits in the record's last
 * eight bytes, which the host used for nothing else. */
typedef struct ImporterInfoRecord {
  uint32_t importerID;          /* 0x00 four-character code */
  uint32_t reserved04;          /* 0x04 */
  uint32_t canSave;             /* 0x08 */
  uint32_t canDelete;           /* 0x0C */
  uint32_t canResize;           /* 0x10 */
  uint32_t canDoSubsize;        /* 0x14 */
  uint32_t canDoContinuousTime; /* 0x18 */
  uint32_t noFile;              /* 0x1C the importer synthesises media */
  uint32_t addToMenu;           /* 0x20 */
  uint32_t hasSetup;            /* 0x24 */
  uint32_t reserved28;          /* 0x28 */
  uint32_t setupOnDblClk;       /* 0x2C */
  uint32_t keepLoaded;          /* 0x30 host default 1 */
  int32_t priority;             /* 0x34 higher wins among modules of one file type */
  uint32_t canAsync;            /* 0x38 */
  uint32_t canCreate;           /* 0x3C */
  uint32_t canCalcSizes;        /* 0x40 */
  uint32_t canTrim;             /* 0x44 */
  uint32_t avoidAudioConform;   /* 0x48 */
  uint32_t reserved4C;          /* 0x4C see above */
  uint32_t canCopy;             /* 0x50 */
  uint32_t takesInfoText;       /* 0x54 an instance takes the text of GetInfo's record */
  uint32_t canValidatePrefs;    /* 0x58 */
  uint32_t reserved5C[17];      /* 0x5C to 0x9F */
  char16_t* acceleratorExt;     /* 0xA0 the host's 256-unit buffer for the accelerator extension */
} ImporterInfoRecord;

#define CV_FORMAT_NAME_SIZE 256
#define CV_FORMAT_SHORT_NAME_SIZE 32
#define CV_FORMAT_EXTENSIONS_SIZE 256
#define CV_FORMAT_EXTRA_SIZE 200

/* One format of GetIndFormat (param2; param1 is the index). Zeroed by the host
 * before each call. Texts are UTF-8, zero-terminated within their fields;
 * the extension list is extensions without dot, each zero-terminated, ended
 * by an empty one. */
typedef struct ImporterIndFormatRecord {
  uint32_t filetype; /* 0 is no format */
  uint32_t flags;
  uint32_t canWriteTimecode; /* nonzero: the host adds 0x200 to the flags */
  char formatName[CV_FORMAT_NAME_SIZE];
  char formatShortName[CV_FORMAT_SHORT_NAME_SIZE];
  char platformExtension[CV_FORMAT_EXTENSIONS_SIZE];
  uint32_t hasExtra;
  uint8_t extra[CV_FORMAT_EXTRA_SIZE];
  uint32_t canWriteMetaData; /* nonzero: the host adds 0x400 to the flags */
} ImporterIndFormatRecord;

/* One entry of the block GetSubTypeNames hands back (plug-in memory, freed by
 * the host). */
#define CV_SUBTYPE_NAME_UNITS 256
typedef struct ImporterSubTypeEntry {
  uint32_t subcode;
  char16_t name[CV_SUBTYPE_NAME_UNITS];
} ImporterSubTypeEntry;

/* The file-access record of selectors 37, 38, 42, 43 and 44, built afresh
 * for each call. Five words; the pointers widen to pointer size. */
typedef struct ImporterFileAccessRecord {
  void* importerID; /* the host's instance */
  int32_t filetype; /* the instance's file type for GetInfo, else 0 */
  const char16_t* filepath;
  int32_t fileref;   /* the plug-in's file reference, -1 when none is open */
  void* newfilename; /* 0 on entry; CreateNewFile may hand a path back here */
} ImporterFileAccessRecord;

/* OpenFile's record (param2; param1 is the address of the instance's file
 * reference). Ten words on the 32-bit design (40 bytes), wider here. The
 * word after the reserved one is the reopen flag (1 when a quieted file is
 * opened again), not an access mode. */
typedef struct ImporterOpenRecord {
  ImporterFileAccessRecord fileinfo;
  void* privatedata; /* the plug-in may replace it */
  int32_t reserved;
  int32_t reopen;
  int32_t openValue;           /* the value the instance was initialised with */
  int32_t outExtraMemoryUsage; /* bytes, set by the plug-in */
} ImporterOpenRecord;

/* GetRecordDateTime's record (param1), zero on entry: day of month, month
 * (1 to 12), year, hours, minutes, then the seconds as a little-endian
 * 64-bit float at byte 20 (unaligned on this platform, so kept as bytes). */
typedef struct ImporterRecordDateRecord {
  int32_t day;
  int32_t month;
  int32_t year;
  int32_t hours;
  int32_t minutes;
  unsigned char seconds[8];
  unsigned char reserved[160];
} ImporterRecordDateRecord;

/* CreateAsyncImporter's record (param1): the host fills the first two
 * words, the plug-in the last two. */
typedef int32_t (*ImporterAsyncEntryFunc)(int32_t selector, void* asyncImporter, void* param);
typedef struct ImporterAsyncRecord {
  void* privatedata;
  void* buffer; /* the caller's buffer, null when it is empty */
  ImporterAsyncEntryFunc outAsyncEntry;
  void* outAsyncImporter;
} ImporterAsyncRecord;

#ifdef __cplusplus
} /* extern "C" */
#define CV_STATIC_ASSERT static_assert
#else
#define CV_STATIC_ASSERT _Static_assert
#endif

CV_STATIC_ASSERT(offsetof(ImportHostFuncs, classFuncs) == 0, "ImportHostFuncs");
CV_STATIC_ASSERT(offsetof(ImportHostFuncs, reserved02) == 16, "ImportHostFuncs");
CV_STATIC_ASSERT(sizeof(ImportHostFuncs) == 24, "ImportHostFuncs");
CV_STATIC_ASSERT(sizeof(ClassDataFuncs) == 16, "ClassDataFuncs");
CV_STATIC_ASSERT(sizeof(CvSDKString) == 16, "CvSDKString");
CV_STATIC_ASSERT(offsetof(CvBasicSuite, ReleaseSuite) == 8, "CvBasicSuite");
CV_STATIC_ASSERT(offsetof(CvMemoryFuncs, newPtr) == 64, "CvMemoryFuncs");
CV_STATIC_ASSERT(sizeof(CvMemoryFuncs) == 72, "CvMemoryFuncs");
CV_STATIC_ASSERT(offsetof(CvUtilityFuncs, getSPBasicSuite) == 56, "CvUtilityFuncs");
CV_STATIC_ASSERT(offsetof(CvUtilityFuncs, fileFilterCallback) == 64, "CvUtilityFuncs");
CV_STATIC_ASSERT(sizeof(CvUtilityFuncs) == 72, "CvUtilityFuncs");
CV_STATIC_ASSERT(offsetof(CvPluginSuites, memFuncs) == 8, "CvPluginSuites");
CV_STATIC_ASSERT(offsetof(CvPluginSuites, utilFuncs) == 32, "CvPluginSuites");
CV_STATIC_ASSERT(offsetof(CvPluginSuites, timelineFuncs) == 40, "CvPluginSuites");
CV_STATIC_ASSERT(sizeof(CvPluginSuites) == 48, "CvPluginSuites");
CV_STATIC_ASSERT(offsetof(ImporterStdParms, interfaceVer) == 0, "ImporterStdParms");
CV_STATIC_ASSERT(offsetof(ImporterStdParms, funcs) == 8, "ImporterStdParms");
CV_STATIC_ASSERT(offsetof(ImporterStdParms, piSuites) == 16, "ImporterStdParms");
CV_STATIC_ASSERT(sizeof(ImporterStdParms) == 24, "ImporterStdParms");
CV_STATIC_ASSERT(sizeof(CvResourceHeader) == 12, "CvResourceHeader");
CV_STATIC_ASSERT(offsetof(TDB_TimeRecord, scale) == 4, "TDB_TimeRecord");
CV_STATIC_ASSERT(sizeof(TDB_TimeRecord) == 12, "TDB_TimeRecord");
CV_STATIC_ASSERT(offsetof(CvPiPLRecord, title) == 8, "CvPiPLRecord");
CV_STATIC_ASSERT(offsetof(CvPiPLRecord, matchName) == 72, "CvPiPLRecord");
CV_STATIC_ASSERT(offsetof(CvPiPLRecord, category) == 136, "CvPiPLRecord");
CV_STATIC_ASSERT(offsetof(CvPiPLRecord, entryName) == 200, "CvPiPLRecord");
CV_STATIC_ASSERT(sizeof(CvPiPLRecord) == 264, "CvPiPLRecord");

CV_STATIC_ASSERT(offsetof(ImporterInfoRecord, priority) == 0x34, "ImporterInfoRecord");
CV_STATIC_ASSERT(offsetof(ImporterInfoRecord, avoidAudioConform) == 0x48, "ImporterInfoRecord");
CV_STATIC_ASSERT(offsetof(ImporterInfoRecord, reserved4C) == 0x4C, "ImporterInfoRecord");
CV_STATIC_ASSERT(offsetof(ImporterInfoRecord, canValidatePrefs) == 0x58, "ImporterInfoRecord");
CV_STATIC_ASSERT(offsetof(ImporterInfoRecord, acceleratorExt) == 0xA0, "ImporterInfoRecord");
CV_STATIC_ASSERT(sizeof(ImporterInfoRecord) == 168, "ImporterInfoRecord");
CV_STATIC_ASSERT(offsetof(ImporterIndFormatRecord, formatName) == 12, "ImporterIndFormatRecord");
CV_STATIC_ASSERT(offsetof(ImporterIndFormatRecord, formatShortName) == 268, "ImporterIndFormatRecord");
CV_STATIC_ASSERT(offsetof(ImporterIndFormatRecord, platformExtension) == 300, "ImporterIndFormatRecord");
CV_STATIC_ASSERT(offsetof(ImporterIndFormatRecord, hasExtra) == 556, "ImporterIndFormatRecord");
CV_STATIC_ASSERT(offsetof(ImporterIndFormatRecord, extra) == 560, "ImporterIndFormatRecord");
CV_STATIC_ASSERT(offsetof(ImporterIndFormatRecord, canWriteMetaData) == 760, "ImporterIndFormatRecord");
CV_STATIC_ASSERT(sizeof(ImporterIndFormatRecord) == 764, "ImporterIndFormatRecord");
CV_STATIC_ASSERT(offsetof(ImporterSubTypeEntry, name) == 4, "ImporterSubTypeEntry");
CV_STATIC_ASSERT(sizeof(ImporterSubTypeEntry) == 516, "ImporterSubTypeEntry");

CV_STATIC_ASSERT(offsetof(ImporterFileAccessRecord, filetype) == 8, "ImporterFileAccessRecord");
CV_STATIC_ASSERT(offsetof(ImporterFileAccessRecord, filepath) == 16, "ImporterFileAccessRecord");
CV_STATIC_ASSERT(offsetof(ImporterFileAccessRecord, fileref) == 24, "ImporterFileAccessRecord");
CV_STATIC_ASSERT(offsetof(ImporterFileAccessRecord, newfilename) == 32, "ImporterFileAccessRecord");
CV_STATIC_ASSERT(sizeof(ImporterFileAccessRecord) == 40, "ImporterFileAccessRecord");
CV_STATIC_ASSERT(offsetof(ImporterOpenRecord, privatedata) == 40, "ImporterOpenRecord");
CV_STATIC_ASSERT(offsetof(ImporterOpenRecord, reopen) == 52, "ImporterOpenRecord");
CV_STATIC_ASSERT(offsetof(ImporterOpenRecord, outExtraMemoryUsage) == 60, "ImporterOpenRecord");
CV_STATIC_ASSERT(sizeof(ImporterOpenRecord) == 64, "ImporterOpenRecord");
CV_STATIC_ASSERT(offsetof(ImporterRecordDateRecord, seconds) == 20, "ImporterRecordDateRecord");
CV_STATIC_ASSERT(sizeof(ImporterRecordDateRecord) == 188, "ImporterRecordDateRecord");
CV_STATIC_ASSERT(offsetof(ImporterAsyncRecord, outAsyncEntry) == 16, "ImporterAsyncRecord");
CV_STATIC_ASSERT(sizeof(ImporterAsyncRecord) == 32, "ImporterAsyncRecord");

/* ------------------------------------------------------------------------
 * The file-information record of GetInfo (param2; param1 is the open
 * record). Packed and little-endian on the design: 4826 bytes at fixed byte
 * offsets, many of them unaligned, so it is kept as bytes with the offsets
 * named here and read and written through memcpy. The instance pointer does
 * not fit the 32-bit word at 198 on this platform: that word stays 0 and the
 * pointer is the pointer-sized field behind the bytes. */
#define CV_FILE_INFO_BYTES 4832 /* 4826, rounded up for the pointer behind */
enum {
  kCvFileInfo_HasVideo = 0x00,          /* 8-bit */
  kCvFileInfo_HasAudio = 0x01,          /* 8-bit */
  kCvFileInfo_Width = 0x02,             /* 32-bit */
  kCvFileInfo_Height = 0x06,            /* 32-bit */
  kCvFileInfo_Depth = 0x0C,             /* 16-bit */
  kCvFileInfo_Subtype = 0x0E,           /* 32-bit four-character code */
  kCvFileInfo_FieldType = 0x12,         /* 8-bit kCvFieldType_ */
  kCvFileInfo_AlphaType = 0x16,         /* 8-bit */
  kCvFileInfo_IsStill = 0x1F,           /* 8-bit */
  kCvFileInfo_DurationMode = 0x20,      /* 8-bit; 2: no length given */
  kCvFileInfo_PixelAspectNum = 0x22,    /* 32-bit */
  kCvFileInfo_PixelAspectDen = 0x26,    /* 32-bit */
  kCvFileInfo_MovingImage = 0x2A,       /* 8-bit */
  kCvFileInfo_CallbackID = 0x2E,        /* 32-bit, in */
  kCvFileInfo_CanAsync = 0x32,          /* 32-bit */
  kCvFileInfo_DirectSourceVideo = 0x36, /* 32-bit */
  kCvFileInfo_HasPulldown = 0x3A,       /* 32-bit */
  kCvFileInfo_PulldownCadence = 0x3E,   /* 32-bit */
  kCvFileInfo_StartFrames = 0x42,       /* 32-bit start offset in frames */
  kCvFileInfo_VideoFlags = 0x4A,        /* 8-bit */
  kCvFileInfo_TimeBaseRate = 0xA2,      /* 32-bit */
  kCvFileInfo_TimeBaseSample = 0xA6,    /* 32-bit */
  kCvFileInfo_Length = 0xAA,            /* 32-bit, in time-base units */
  kCvFileInfo_Channels = 0xAE,          /* 32-bit */
  kCvFileInfo_SampleRate = 0xB2,        /* float32 */
  kCvFileInfo_SampleType = 0xB6,        /* 32-bit kit sample type */
  kCvFileInfo_SampleFrames = 0xBA,      /* 64-bit */
  kCvFileInfo_AudioFlags = 0xC2,        /* 32-bit: 0 read natively, 5 sequentially */
  kCvFileInfo_PrivateData32 = 198,      /* 32-bit, stays 0 here (see above) */
  kCvFileInfo_BinaryData = 202,         /* 32-bit */
  kCvFileInfo_HasDataRate = 206,        /* 8-bit: data-rate analysis available */
  kCvFileInfo_StreamIndex = 207,        /* 32-bit, in: counted up while the plug-in answers 18 */
  kCvFileInfo_MultipleSequences = 211,  /* 8-bit */
  kCvFileInfo_NextFileName = 212,       /* UTF-16 text, 256 units */
  kCvFileInfo_DependencyID = 724,       /* 32-bit, in */
  kCvFileInfo_HoldUnquiet = 728,        /* 8-bit */
  kCvFileInfo_Description = 730         /* UTF-16 text to the end of the bytes */
};
typedef struct ImporterFileInfoRecord {
  unsigned char bytes[CV_FILE_INFO_BYTES];
  void* privatedata;      /* the plug-in's instance */
  const void* binaryData; /* the host's binary data of the clip, or null */
} ImporterFileInfoRecord;

/* The audio request of ImportAudio, ResetSequentialAudio and
 * GetSequentialAudio (param2): 24 packed bytes on the design, naturally
 * aligned here with the pointers widened. */
typedef struct ImporterAudioRecord {
  int64_t position;   /* sample frames; sequential reads: 0 restarts, -1 goes on */
  int32_t frameCount; /* sample frames to deliver */
  float** channels;   /* one buffer per channel */
  void* privateData;
  const void* binaryData; /* null when the clip has none */
} ImporterAudioRecord;

/* GetTimeInfo's record (param2), zeroed by the host: texts and words at the
 * design's byte offsets (unaligned, kept as bytes), then the instance and
 * the file records, pointer-sized, after the design's 400 bytes.
 * Texts are 8-bit and NUL-ended within their fields. */
#define CV_TIME_INFO_BYTES 400
enum {
  kCvTimeInfo_Timecode = 8,               /* 18 bytes */
  kCvTimeInfo_TimecodeScale = 26,         /* 32-bit */
  kCvTimeInfo_TimecodeSampleSize = 30,    /* 32-bit */
  kCvTimeInfo_AltTimecode = 34,           /* 18 bytes */
  kCvTimeInfo_AltTimecodeScale = 52,      /* 32-bit */
  kCvTimeInfo_AltTimecodeSampleSize = 56, /* 32-bit */
  kCvTimeInfo_ReelName = 60,              /* 40 bytes */
  kCvTimeInfo_AltReelName = 100,          /* 40 bytes */
  kCvTimeInfo_LogComment = 140            /* 256 bytes */
};
typedef struct ImporterTimeInfoRecord {
  unsigned char bytes[CV_TIME_INFO_BYTES];
  void* privatedata;       /* the instance (the design's word 0 stays 0) */
  const void* fileRecords; /* the clip's file records, or null */
} ImporterTimeInfoRecord;

/* GetIndPixelFormat's record (param2; param1 is the index). */
typedef struct ImporterIndPixelFormatRecord {
  void* privatedata;       /* word 0: the instance */
  uint32_t outPixelFormat; /* word 1: a pixel-format code, bytes in memory order */
} ImporterIndPixelFormatRecord;

/* GetPreferredFrameSize's record (param1): the index-th native size of a
 * pixel format; the plug-in answers 24 while more follow. */
typedef struct ImporterFrameSizeRecord {
  void* privateData;
  const void* binaryData;
  uint32_t pixelFormat;
  int32_t index;
  int32_t width;
  int32_t height;
} ImporterFrameSizeRecord;
#define CV_FRAMESIZE_MORE 24

/* One frame format a host asks for: its size and pixel-format code (bytes
 * in memory order); 0 for any of them. */
typedef struct ImporterFrameFormat {
  int32_t width;
  int32_t height;
  uint32_t pixelFormat;
} ImporterFrameFormat;

/* GetSourceVideo's record (param2), and the request the asynchronous
 * importer reads from byte 8 of its own record: the time in ticks, the
 * formats the host takes and where the plug-in stores the frame's CPix
 * handle. */
typedef struct ImporterSourceVideoRecord {
  void* privatedata;                         /* word 0: the instance */
  int64_t inFrameTime;                       /* words 2 and 3 */
  const ImporterFrameFormat* inFrameFormats; /* word 4 */
  int32_t inNumFrameFormats;                 /* word 5 */
  int32_t reserved6;
  struct CvCPixOpaque*** outFrame; /* word 7 */
  const void* binaryData;          /* the clip's settings block, or null */
  int32_t binaryDataSize;          /* its bytes */
} ImporterSourceVideoRecord;

/* The asynchronous importer's records, as the host passes them to its entry.
 * A request (selector 0) or its withdrawal (1): the importer in the first
 * word, then the request the importer reads, laid out as GetSourceVideo's
 * record (the instance's private data in its first word). A fetch from the
 * cache (3) is GetSourceVideo's record itself, with the importer in place of
 * the private data. In both the settings block stands in the two words
 * behind the CPix address. */
typedef struct ImporterAsyncRequestRecord {
  void* asyncImporter;
  ImporterSourceVideoRecord request;
} ImporterAsyncRequestRecord;

CV_STATIC_ASSERT(offsetof(ImporterSourceVideoRecord, inFrameTime) == 8, "ImporterSourceVideoRecord");
CV_STATIC_ASSERT(offsetof(ImporterSourceVideoRecord, inFrameFormats) == 16, "ImporterSourceVideoRecord");
CV_STATIC_ASSERT(offsetof(ImporterSourceVideoRecord, inNumFrameFormats) == 24, "ImporterSourceVideoRecord");
CV_STATIC_ASSERT(offsetof(ImporterSourceVideoRecord, outFrame) == 32, "ImporterSourceVideoRecord");
CV_STATIC_ASSERT(offsetof(ImporterSourceVideoRecord, binaryData) == 40, "ImporterSourceVideoRecord");
CV_STATIC_ASSERT(offsetof(ImporterSourceVideoRecord, binaryDataSize) == 48, "ImporterSourceVideoRecord");
CV_STATIC_ASSERT(sizeof(ImporterSourceVideoRecord) == 56, "ImporterSourceVideoRecord");
CV_STATIC_ASSERT(sizeof(ImporterFrameFormat) == 12, "ImporterFrameFormat");
CV_STATIC_ASSERT(offsetof(ImporterAsyncRequestRecord, request) == 8, "ImporterAsyncRequestRecord");
CV_STATIC_ASSERT(sizeof(ImporterAsyncRequestRecord) == 64, "ImporterAsyncRequestRecord");

/* GetMetaData's record (param2): a block of the file's metadata by its
 * four-character id. The host asks first with size 0 and no buffer, then
 * with a buffer of the size the plug-in named. */
typedef struct ImporterMetaDataRecord {
  void* privateData;
  const void* fileRecords; /* null when the clip has none */
  uint32_t blockID;        /* 'ADsc' is 0x41447363 */
  uint32_t size;           /* in: the buffer's bytes (0: asks); out: the block's */
  void* buffer;
} ImporterMetaDataRecord;

/* GetAnalysisText's and GetDataRateAnalysis's record (param2). The data
 * rates are 8-byte entries {duration in media units, bit 31 set for a key
 * frame; size in bytes}; a null buffer asks for the byte count. */
typedef struct ImporterAnalysisRecord {
  void* privatedata;   /* word 0 */
  int32_t timeDisplay; /* frame rate in the low 16 bits, format and digit flags above */
  int32_t textSize;    /* bytes of the text buffer */
  char* text;
  void* rates;
  int32_t rateBytes; /* in: the buffer's bytes; out: the bytes of the whole list */
  int32_t reserved;
} ImporterAnalysisRecord;

/* CopyFile's record (param1): the instance, the clip's binary data, its
 * source path, the destination path the host chose, and the progress
 * function, which hears (done, total, context); answering 0 stops the
 * copy. Every field is pointer-sized. */
typedef int32_t (*ImporterCopyProgressFunc)(int32_t done, int32_t total, void* context);
typedef struct ImporterCopyRecord {
  void* privatedata; /* the instance */
  const void* binaryData;
  const char16_t* sourcePath;
  const char16_t* destinationPath;
  ImporterCopyProgressFunc progressCallback; /* may be null */
  void* progressContext;
} ImporterCopyRecord;

/* Room the host makes for a destination path a plug-in may rewrite in
 * place, in UTF-16 code units with the terminating zero. */
#define CV_COPY_PATH_UNITS 2048

/* GetCopyDestination's record (param1): the plug-in may write another
 * destination into the host's buffer, or hand back a new one as a plug-in
 * memory block (CvNewPtr) that the host frees; null leaves it unchanged. */
typedef struct ImporterCopyDestRecord {
  void* privatedata;
  const void* binaryData;
  const char16_t* sourcePath;
  char16_t* destinationPath; /* CV_COPY_PATH_UNITS units */
  char16_t* newDestinationPath;
} ImporterCopyDestRecord;

/* CalcTrimmedSize's record (param1). Times count time-base units (frames
 * multiplied by the units a frame lasts); in point and duration 0 ask for
 * the whole file. `size` is -1 until the plug-in answers. */
typedef struct ImporterTrimmedSizeRecord {
  void* privatedata;
  const void* binaryData;
  int32_t inPoint;
  int32_t duration;
  int64_t size;
  int32_t rateValue; /* time-base units a second */
  int32_t rateScale; /* units a frame lasts */
} ImporterTrimmedSizeRecord;

/* CheckTrim's record (param1): the range to trim; the plug-in writes the
 * range it can cut back into in point and duration. The second field is a
 * duration, not an out point. */
typedef struct ImporterTrimCheckRecord {
  void* privatedata;
  const void* binaryData;
  int32_t inPoint;
  int32_t duration;
  int32_t keepAudio; /* 0 or 1 */
  int32_t keepVideo; /* 0 or 1 */
  int32_t rateValue;
  int32_t rateScale;
} ImporterTrimCheckRecord;

/* TrimFile's record (param1): writes the range to a new file at
 * `destinationPath`, telling its progress as CopyFile does. */
typedef struct ImporterTrimRecord {
  void* privatedata;
  const void* binaryData;
  int32_t inPoint;
  int32_t duration;
  int32_t keepAudio;
  int32_t keepVideo;
  const char16_t* destinationPath;
  int32_t rateValue;
  int32_t rateScale;
  ImporterCopyProgressFunc progressCallback;
  void* progressContext;
} ImporterTrimRecord;

/* SaveFile's record (param1): copies or moves the file. */
typedef struct ImporterSaveRecord {
  void* privatedata;
  const void* binaryData;
  const char16_t* sourcePath;
  const char16_t* destinationPath;
  uint8_t move; /* 1 moves the file, 0 copies it */
  ImporterCopyProgressFunc progressCallback;
  void* progressContext;
} ImporterSaveRecord;

/* Plug-in answers of TrimFile the host names. */
enum {
  kImportResult_TrimIOError = 4,
  kImportResult_TrimDiskFull = 21,
  kImportResult_TrimUnsupportedRange = 22
};

CV_STATIC_ASSERT(offsetof(ImporterCopyDestRecord, newDestinationPath) == 32, "ImporterCopyDestRecord");
CV_STATIC_ASSERT(sizeof(ImporterCopyDestRecord) == 40, "ImporterCopyDestRecord");
CV_STATIC_ASSERT(offsetof(ImporterTrimmedSizeRecord, inPoint) == 16, "ImporterTrimmedSizeRecord");
CV_STATIC_ASSERT(offsetof(ImporterTrimmedSizeRecord, size) == 24, "ImporterTrimmedSizeRecord");
CV_STATIC_ASSERT(offsetof(ImporterTrimmedSizeRecord, rateScale) == 36, "ImporterTrimmedSizeRecord");
CV_STATIC_ASSERT(sizeof(ImporterTrimmedSizeRecord) == 40, "ImporterTrimmedSizeRecord");
CV_STATIC_ASSERT(offsetof(ImporterTrimCheckRecord, keepAudio) == 24, "ImporterTrimCheckRecord");
CV_STATIC_ASSERT(offsetof(ImporterTrimCheckRecord, rateScale) == 36, "ImporterTrimCheckRecord");
CV_STATIC_ASSERT(sizeof(ImporterTrimCheckRecord) == 40, "ImporterTrimCheckRecord");
CV_STATIC_ASSERT(offsetof(ImporterTrimRecord, destinationPath) == 32, "ImporterTrimRecord");
CV_STATIC_ASSERT(offsetof(ImporterTrimRecord, rateValue) == 40, "ImporterTrimRecord");
CV_STATIC_ASSERT(offsetof(ImporterTrimRecord, progressCallback) == 48, "ImporterTrimRecord");
CV_STATIC_ASSERT(sizeof(ImporterTrimRecord) == 64, "ImporterTrimRecord");
CV_STATIC_ASSERT(offsetof(ImporterSaveRecord, move) == 32, "ImporterSaveRecord");
CV_STATIC_ASSERT(offsetof(ImporterSaveRecord, progressCallback) == 40, "ImporterSaveRecord");
CV_STATIC_ASSERT(sizeof(ImporterSaveRecord) == 56, "ImporterSaveRecord");
CV_STATIC_ASSERT(offsetof(ImporterCopyRecord, sourcePath) == 16, "ImporterCopyRecord");
CV_STATIC_ASSERT(offsetof(ImporterCopyRecord, destinationPath) == 24, "ImporterCopyRecord");
CV_STATIC_ASSERT(offsetof(ImporterCopyRecord, progressContext) == 40, "ImporterCopyRecord");
CV_STATIC_ASSERT(sizeof(ImporterCopyRecord) == 48, "ImporterCopyRecord");
CV_STATIC_ASSERT(offsetof(ImporterTimeInfoRecord, privatedata) == 400, "ImporterTimeInfoRecord");
CV_STATIC_ASSERT(sizeof(ImporterTimeInfoRecord) == 416, "ImporterTimeInfoRecord");
CV_STATIC_ASSERT(offsetof(ImporterAnalysisRecord, text) == 16, "ImporterAnalysisRecord");
CV_STATIC_ASSERT(offsetof(ImporterAnalysisRecord, rateBytes) == 32, "ImporterAnalysisRecord");
CV_STATIC_ASSERT(sizeof(ImporterAnalysisRecord) == 40, "ImporterAnalysisRecord");
CV_STATIC_ASSERT(offsetof(ImporterIndPixelFormatRecord, outPixelFormat) == 8, "ImporterIndPixelFormatRecord");
CV_STATIC_ASSERT(sizeof(ImporterIndPixelFormatRecord) == 16, "ImporterIndPixelFormatRecord");
CV_STATIC_ASSERT(offsetof(ImporterFrameSizeRecord, pixelFormat) == 16, "ImporterFrameSizeRecord");
CV_STATIC_ASSERT(offsetof(ImporterFrameSizeRecord, height) == 28, "ImporterFrameSizeRecord");
CV_STATIC_ASSERT(sizeof(ImporterFrameSizeRecord) == 32, "ImporterFrameSizeRecord");
CV_STATIC_ASSERT(offsetof(ImporterMetaDataRecord, blockID) == 16, "ImporterMetaDataRecord");
CV_STATIC_ASSERT(offsetof(ImporterMetaDataRecord, buffer) == 24, "ImporterMetaDataRecord");
CV_STATIC_ASSERT(sizeof(ImporterMetaDataRecord) == 32, "ImporterMetaDataRecord");
CV_STATIC_ASSERT(offsetof(ImporterFileInfoRecord, privatedata) == CV_FILE_INFO_BYTES,
                 "ImporterFileInfoRecord");
CV_STATIC_ASSERT(offsetof(ImporterFileInfoRecord, binaryData) == 4840, "ImporterFileInfoRecord");
CV_STATIC_ASSERT(sizeof(ImporterFileInfoRecord) == 4848, "ImporterFileInfoRecord");
CV_STATIC_ASSERT(offsetof(ImporterAudioRecord, frameCount) == 8, "ImporterAudioRecord");
CV_STATIC_ASSERT(offsetof(ImporterAudioRecord, channels) == 16, "ImporterAudioRecord");
CV_STATIC_ASSERT(offsetof(ImporterAudioRecord, privateData) == 24, "ImporterAudioRecord");
CV_STATIC_ASSERT(sizeof(ImporterAudioRecord) == 40, "ImporterAudioRecord");

/* ------------------------------------------------------------------------
 * Records of the clip-set selectors of importers whose clips are several
 * files (P2 cards). */

/* DeleteFile's record (param1): the clip's file type and one essence file. */
typedef struct ImporterDeleteFileRecord {
  int32_t filetype;
  const char16_t* deleteFilePath;
} ImporterDeleteFileRecord;

/* QueryContentState's record (param1): the clip's path and the identifier
 * of its content as 36 characters of GUID text (no braces) and a NUL. */
typedef struct ImporterContentStateRecord {
  const char16_t* path;
  char contentState[37];
} ImporterContentStateRecord;

CV_STATIC_ASSERT(offsetof(ImporterDeleteFileRecord, deleteFilePath) == 8, "ImporterDeleteFileRecord");
CV_STATIC_ASSERT(sizeof(ImporterDeleteFileRecord) == 16, "ImporterDeleteFileRecord");
CV_STATIC_ASSERT(offsetof(ImporterContentStateRecord, contentState) == 8, "ImporterContentStateRecord");
CV_STATIC_ASSERT(sizeof(ImporterContentStateRecord) == 48, "ImporterContentStateRecord");

#ifdef __cplusplus
/* ------------------------------------------------------------------------
 * The P2 importer's second export, for hosts that move or delete whole
 * clips: GetP2AssociatedFileList(request) appends every file of the clip
 * one of whose essence files `path` names to `files`. C++ only: the list
 * is the caller's own vector, laid out in the record. */
#include <string>
#include <vector>
struct P2AssociatedFileListRecord {
  const char16_t* path;
  std::vector<std::u16string> files;
};
typedef int32_t (*P2AssociatedFileListFunc)(P2AssociatedFileListRecord* request);
#define CV_P2_FILE_LIST_NAME "GetP2AssociatedFileList"
static_assert(offsetof(P2AssociatedFileListRecord, files) == 8, "P2AssociatedFileListRecord");
#endif

#endif /* KELVRA_IMPORTERS_IMPORTER_SDK_H */
