/* The records an importer plug-in fills for the streams of a file: the file
 * information of GetInfo and the requests of the audio and pixel-format
 * selectors. Plain C, for host and plug-ins alike.
 *
 * The file information keeps its packed little-endian layout of 4826 bytes
 * at the offsets below (both sides read and write it byte by byte). Its two
 * 32-bit words that carry a pointer, the private data at 198 and the binary
 * data at 202, cannot hold one on this platform: they stay 0 and the
 * pointers sit in two 8-byte words after the design's bytes, where the
 * protocol header's ImporterFileInfoRecord has them (4848 bytes here). Other readers of this record elsewhere
 * in the program have called 66 a movie length, 74 a flags word, 206 a moving-image flag and 207 a stream
 * index: for importer plug-ins 66 is the start offset in frames, 74 (0x4A) the byte of guesses, 206 the
 * data-rate flag and 212 the name of the next file of the clip. 207 is the stream index for both: the host
 * writes the index of the file it asks for there and counts it up while the plug-in says another follows.
 *
 * The request records are naturally aligned structs with pointer-sized
 * pointers; the static_asserts pin their offsets. */
#ifndef KELVRA_INGESTHUB_IMPORTER_STREAM_RECORDS_H
#define KELVRA_INGESTHUB_IMPORTER_STREAM_RECORDS_H

#include <stddef.h>
#include <stdint.h>

#include "ImporterSDK.h"

#ifdef __cplusplus
extern "C" {
#endif

enum {
  kFileInfo_HasVideo = 0x00,        /* 8-bit */
  kFileInfo_HasAudio = 0x01,        /* 8-bit */
  kFileInfo_Width = 0x02,           /* 32-bit */
  kFileInfo_Height = 0x06,          /* 32-bit */
  kFileInfo_PixelDepth = 0x0C,      /* 16-bit */
  kFileInfo_Subtype = 0x0E,         /* 32-bit, pre-filled 'RAW ' */
  kFileInfo_FieldType = 0x12,       /* 8-bit kit code, pre-filled 3 */
  kFileInfo_AlphaType = 0x16,       /* 8-bit, pre-filled 5 */
  kFileInfo_MatteLow = 0x17,        /* bits 0-7 of the matte colour */
  kFileInfo_MatteHigh = 0x18,       /* bits 16-23 */
  kFileInfo_MatteMid = 0x19,        /* bits 8-15 */
  kFileInfo_AlphaInverted = 0x1A,   /* 8-bit */
  kFileInfo_IsStill = 0x1F,         /* 8-bit */
  kFileInfo_DurationMode = 0x20,    /* 8-bit; 2: the plug-in gives no length */
  kFileInfo_AspectNum = 0x22,       /* 32-bit */
  kFileInfo_AspectDen = 0x26,       /* 32-bit */
  kFileInfo_RollCrawl = 0x2A,       /* 8-bit */
  kFileInfo_CallbackID = 0x2E,      /* 32-bit */
  kFileInfo_AsyncIO = 0x32,         /* 32-bit */
  kFileInfo_DirectVideo = 0x36,     /* 32-bit */
  kFileInfo_HasPulldown = 0x3A,     /* 32-bit */
  kFileInfo_PulldownCadence = 0x3E, /* 32-bit */
  kFileInfo_StartOffset = 0x42,     /* 32-bit, frames */
  kFileInfo_Flag25 = 0x46,          /* 32-bit */
  kFileInfo_VideoFlags = 0x4A,      /* bit 0 aspect, bit 1 field type, bit 2 alpha guessed by the host */
  kFileInfo_TimeBaseRate = 0xA2,    /* 32-bit */
  kFileInfo_TimeBaseSample = 0xA6,  /* 32-bit */
  kFileInfo_Length = 0xAA,          /* 32-bit, time-base units */
  kFileInfo_Channels = 0xAE,        /* 32-bit */
  kFileInfo_AudioRate = 0xB2,       /* float32 */
  kFileInfo_SampleType = 0xB6,      /* 32-bit kit code */
  kFileInfo_SampleCount = 0xBA,     /* 64-bit */
  kFileInfo_AudioFlags = 0xC2,      /* bit 0 conform first, bit 2 sequential reads */
  kFileInfo_PrivateData32 = 198,    /* 0 here, see above */
  kFileInfo_BinaryData32 = 202,     /* 0 here, see above */
  kFileInfo_DataRate = 206,         /* 8-bit */
  kFileInfo_StreamIndex = 207,      /* 32-bit, in: the file of the clip asked for, from 0 */
  kFileInfo_MultipleSequences = 211,
  kFileInfo_NextFileName = 212, /* UTF-16, 256 units, zero-terminated within them */
  kFileInfo_DependencyID = 724, /* 32-bit */
  kFileInfo_HoldUnquiet = 728,  /* 8-bit */
  kFileInfo_Description = 730,  /* UTF-16, 2048 units */
  kFileInfo_DesignSize = 4826,
  kFileInfo_PrivateData = offsetof(ImporterFileInfoRecord, privatedata), /* pointer-sized */
  kFileInfo_BinaryData = offsetof(ImporterFileInfoRecord, binaryData),   /* pointer-sized */
  kFileInfo_Size = sizeof(ImporterFileInfoRecord)
};
#define CV_FILEINFO_NEXT_NAME_UNITS 256
#define CV_FILEINFO_DESCRIPTION_UNITS 2048

/* Selector 49: peaks. Two buffers of `count` entries a channel, the lower
 * and the upper bound of each stretch, in full-scale floats. */
typedef struct ImporterPeakRecord {
  void* privateData;
  const void* binaryData;
  int64_t position;
  float peakRate;
  int32_t count;
  float** lower;
  float** upper;
} ImporterPeakRecord;

/* Selector 27 (param2; param1 is the index). The host presets "badf". */
typedef struct ImporterPixelFormatRecord {
  void* privateData;
  uint32_t pixelFormat;
} ImporterPixelFormatRecord;

/* Selector 5 (param2): one frame into the host's buffer. 238 bytes on the
 * 32-bit design; the words that carry pointers are pointer-sized here. */
typedef struct ImporterGetFrameRecord {
  int32_t reserved0;
  int32_t width, height, left, top;
  int32_t width2, height2, left2, top2;
  int32_t reserved36, reserved40;
  int32_t rawValue;
  int32_t bufferSize;
  uint32_t pixelFormat;
  int32_t flags; /* 8 reduced quality, 16 field rendering */
  int32_t field;
  int32_t timeBaseRate;
  int32_t sampleSize;
  int32_t rangeStart, rangeEnd, time; /* frame numbers times the sample size */
  int32_t minusOne[4];
  int32_t isFrameEx;
  int32_t extra[9];
  int32_t extraWords[4];
  unsigned char* pixels; /* the first pixel of the bounds */
  void* privateData;
  const void* binaryData;
  void* cpix;
  void* pixelWorld;
  int32_t rowBytes;
} ImporterGetFrameRecord;

/* Selector 52: the file's timecodes, reel names and description, in the
 * design's 400 packed bytes. Its two pointer words at 0 and 4 stay 0 here;
 * the pointers sit in two 8-byte words after them (416 bytes). Texts are
 * UTF-8, zero-terminated within their fields. */
enum {
  kTimeInfo_StartTimecode = 8, /* 18 bytes */
  kTimeInfo_Scale = 26,
  kTimeInfo_SampleSize = 30,
  kTimeInfo_AltTimecode = 34, /* 18 bytes */
  kTimeInfo_AltScale = 52,
  kTimeInfo_AltSampleSize = 56,
  kTimeInfo_ReelName = 60,     /* 40 bytes */
  kTimeInfo_AltReelName = 100, /* 40 bytes */
  kTimeInfo_Description = 140, /* 256 bytes */
  kTimeInfo_DesignSize = 400,
  kTimeInfo_PrivateData = offsetof(ImporterTimeInfoRecord, privatedata), /* pointer-sized */
  kTimeInfo_FileRecords = offsetof(ImporterTimeInfoRecord, fileRecords), /* pointer-sized */
  kTimeInfo_Size = sizeof(ImporterTimeInfoRecord)
};

/* The record of the deferred-processing selector (48): the plug-in's
 * lengthy work on an opened file (indexing), called again while it asks for
 * more. progress is -1 before every call, 0 or more when the plug-in tells
 * it; refreshMedia set means the file's streams changed. */
typedef struct ImporterDeferredRecord {
  void* privateData;
  float progress;
  uint8_t refreshMedia;
  uint8_t moreToDo;
} ImporterDeferredRecord;

#ifdef __cplusplus
} /* extern "C" */
#define CV_RECORDS_STATIC_ASSERT static_assert
#else
#define CV_RECORDS_STATIC_ASSERT _Static_assert
#endif

CV_RECORDS_STATIC_ASSERT(offsetof(ImporterPeakRecord, position) == 16, "ImporterPeakRecord");
CV_RECORDS_STATIC_ASSERT(offsetof(ImporterPeakRecord, peakRate) == 24, "ImporterPeakRecord");
CV_RECORDS_STATIC_ASSERT(offsetof(ImporterPeakRecord, lower) == 32, "ImporterPeakRecord");
CV_RECORDS_STATIC_ASSERT(sizeof(ImporterPeakRecord) == 48, "ImporterPeakRecord");
CV_RECORDS_STATIC_ASSERT(offsetof(ImporterPixelFormatRecord, pixelFormat) == 8, "ImporterPixelFormatRecord");
CV_RECORDS_STATIC_ASSERT(sizeof(ImporterPixelFormatRecord) == 16, "ImporterPixelFormatRecord");
CV_RECORDS_STATIC_ASSERT(offsetof(ImporterGetFrameRecord, time) == 80, "ImporterGetFrameRecord");
CV_RECORDS_STATIC_ASSERT(offsetof(ImporterGetFrameRecord, isFrameEx) == 100, "ImporterGetFrameRecord");
CV_RECORDS_STATIC_ASSERT(offsetof(ImporterGetFrameRecord, pixels) == 160, "ImporterGetFrameRecord");
CV_RECORDS_STATIC_ASSERT(sizeof(ImporterGetFrameRecord) == 208, "ImporterGetFrameRecord");
CV_RECORDS_STATIC_ASSERT(offsetof(ImporterDeferredRecord, progress) == 8, "ImporterDeferredRecord");
CV_RECORDS_STATIC_ASSERT(offsetof(ImporterDeferredRecord, refreshMedia) == 12, "ImporterDeferredRecord");
CV_RECORDS_STATIC_ASSERT(offsetof(ImporterDeferredRecord, moreToDo) == 13, "ImporterDeferredRecord");

#endif /* KELVRA_INGESTHUB_IMPORTER_STREAM_RECORDS_H */
