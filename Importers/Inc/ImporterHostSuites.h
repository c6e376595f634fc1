/* The import library's callback suites as importer plug-ins acquire them
 * through the basic suite: names, versions and function tables, in table
 * order. Plain C; every function uses the C calling convention and answers a
 * 32-bit result (kCvHostSuite_*). Most functions take the callback instance
 * id by which the host names one of its objects for the plug-in. */
#ifndef KELVRA_IMPORTERS_IMPORTER_HOST_SUITES_H
#define KELVRA_IMPORTERS_IMPORTER_HOST_SUITES_H

#include <stddef.h>
#include <stdint.h>
#ifndef __cplusplus
#include <uchar.h>
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* A pixel buffer handle of the host (the pixel library's CPix handle). */
typedef struct CvCPixOpaque** CvCPixHandle;

enum {
  kCvHostSuite_NoError = 0,
  kCvHostSuite_Failed = (int32_t)0x80000000,      /* the host did not do it */
  kCvHostSuite_BadArgument = (int32_t)0x80000001, /* null, zero id or size, nil id text, unknown class */
  kCvHostSuite_BufferTooSmall = (int32_t)0x80040000,
  kCvHostSuite_UnknownClass = (int32_t)0x80040001, /* a size query of a file class above 3 */
  kCvHostSuite_Exception = -1
};

#define kCvDeferredProcessingSuite "Corvane Deferred Processing Suite"
#define kCvDeferredProcessingSuiteVersion 1
typedef struct CvDeferredProcessingSuite {
  /* Asks the host to call the plug-in's deferred-processing selector later
   * for file `fileIndex` of the importer `instanceID` names. */
  int32_t (*QueueDeferredProcessing)(int32_t instanceID, int32_t fileIndex, int32_t unused);
  /* The importer's media is still being prepared (non-zero) or ready. */
  int32_t (*SetPending)(int32_t instanceID, int32_t pending);
} CvDeferredProcessingSuite;

#define kCvFileRegistrationSuite "Corvane File Registration Suite"
#define kCvFileRegistrationSuiteVersion 1
typedef struct CvFileRegistrationSuite {
  /* Key and path are zero-terminated texts of the system code page. */
  int32_t (*RegisterFile)(int32_t instanceID, const char* key, const char* path);
  /* Copies the path with its zero when the whole of it fits in `size` bytes. */
  int32_t (*GetRegisteredFile)(int32_t instanceID, const char* key, char* path, int32_t size);
  int32_t (*UnregisterFile)(int32_t instanceID, const char* key);
} CvFileRegistrationSuite;

/* File classes of the File Suite. */
enum {
  kCvFileClass_StillImages = 0,
  kCvFileClass_Audio = 1,
  kCvFileClass_Movies = 2,
  kCvFileClass_AllSupportedMedia = 3
};

#define kCvFileSuite "Corvane File Suite"
/* The size functions answer the text's byte length plus its zero; the text
 * functions copy it with its zero into a buffer at least that large. */
typedef struct CvFileSuite1 {
  int32_t (*GetFilterSize)(int32_t fileClass, int32_t* size);
  int32_t (*GetFilter)(int32_t fileClass, int32_t size, char* filter);
} CvFileSuite1;
typedef struct CvFileSuite2 {
  int32_t (*GetFilterSize)(int32_t fileClass, int32_t* size);
  int32_t (*GetFilter)(int32_t fileClass, int32_t size, char* filter);
  /* Every extension of the class, each followed by ";" ("avi;mov;"). */
  int32_t (*GetExtensionsSize)(int32_t fileClass, int32_t* size);
  int32_t (*GetExtensions)(int32_t fileClass, int32_t size, char* extensions);
} CvFileSuite2;

#define kCvImporterFileManagerSuite "Importer File Manager Suite"
#define kCvImporterFileManagerSuiteVersion 2
typedef struct CvImporterFileManagerSuite {
  /* How many files the plug-in holds open for file `fileIndex` (0 to 1000). */
  int32_t (*SetStreamFileCount)(int32_t instanceID, int32_t fileIndex, int32_t count);
  /* Tells the host that a media file changed on disk; returns at once. */
  int32_t (*FileChanged)(const char16_t* path);
} CvImporterFileManagerSuite;

/* One acceptable format of a cache lookup: width, height and the plug-in kit
 * pixel format (0: any). */
typedef struct CvCPixCacheFormat {
  int32_t width;
  int32_t height;
  uint32_t pixelFormat;
} CvCPixCacheFormat;

#define kCvCPixCacheSuite "Corvane CPix Cache Suite"
typedef struct CvCPixCacheSuite1 {
  int32_t (*AddFrame)(int32_t instanceID, int32_t fileIndex, CvCPixHandle pix, uint32_t frameKey);
  /* Tries the formats in order; the first cached one becomes a new CPix. */
  int32_t (*GetFrame)(int32_t instanceID, int32_t fileIndex, uint32_t frameKey, int32_t formatCount,
                      const CvCPixCacheFormat* formats, CvCPixHandle* outPix);
  int32_t (*AddRawPage)(int32_t instanceID, CvCPixHandle pix, uint32_t frameKey);
  int32_t (*GetRawPage)(int32_t instanceID, uint32_t frameKey, CvCPixHandle* outPix);
} CvCPixCacheSuite1;

/* Versions 2 and 3 share one table. The binary data names what else the
 * frame depends on (the plug-in's settings). Shared-cache keys are id texts
 * ("{8-4-4-4-12}", braces optional). */
typedef struct CvCPixCacheSuite2 {
  int32_t (*AddFrame)(int32_t instanceID, int32_t fileIndex, CvCPixHandle pix, uint32_t frameKey,
                      const void* data, int32_t dataLength);
  int32_t (*GetFrame)(int32_t instanceID, int32_t fileIndex, uint32_t frameKey, int32_t formatCount,
                      const CvCPixCacheFormat* formats, CvCPixHandle* outPix, const void* data,
                      int32_t dataLength);
  int32_t (*AddRawPage)(int32_t instanceID, CvCPixHandle pix, uint32_t frameKey);
  int32_t (*GetRawPage)(int32_t instanceID, uint32_t frameKey, CvCPixHandle* outPix);
  int32_t (*AddToSharedCache)(const char* key, CvCPixHandle pix);
  /* 0 also for a key not cached, with a null *outPix. */
  int32_t (*GetFromSharedCache)(const char* key, CvCPixHandle* outPix);
  int32_t (*RegisterDependency)(const char* key);
  int32_t (*UnregisterDependency)(const char* key);
} CvCPixCacheSuite2;

#ifdef __cplusplus
}
#define CV_HOST_SUITES_STATIC_ASSERT static_assert
#else
#define CV_HOST_SUITES_STATIC_ASSERT _Static_assert
#endif

CV_HOST_SUITES_STATIC_ASSERT(sizeof(CvCPixCacheFormat) == 12, "format entry");
CV_HOST_SUITES_STATIC_ASSERT(offsetof(CvCPixCacheFormat, height) == 4, "format entry");
CV_HOST_SUITES_STATIC_ASSERT(offsetof(CvCPixCacheFormat, pixelFormat) == 8, "format entry");
CV_HOST_SUITES_STATIC_ASSERT(sizeof(CvDeferredProcessingSuite) == 2 * sizeof(void*), "table");
CV_HOST_SUITES_STATIC_ASSERT(sizeof(CvFileRegistrationSuite) == 3 * sizeof(void*), "table");
CV_HOST_SUITES_STATIC_ASSERT(sizeof(CvFileSuite1) == 2 * sizeof(void*), "table");
CV_HOST_SUITES_STATIC_ASSERT(offsetof(CvFileSuite2, GetExtensions) == 3 * sizeof(void*), "table");
CV_HOST_SUITES_STATIC_ASSERT(sizeof(CvImporterFileManagerSuite) == 2 * sizeof(void*), "table");
CV_HOST_SUITES_STATIC_ASSERT(offsetof(CvCPixCacheSuite1, GetRawPage) == 3 * sizeof(void*), "table");
CV_HOST_SUITES_STATIC_ASSERT(offsetof(CvCPixCacheSuite2, AddToSharedCache) == 4 * sizeof(void*), "table");
CV_HOST_SUITES_STATIC_ASSERT(offsetof(CvCPixCacheSuite2, UnregisterDependency) == 7 * sizeof(void*), "table");

#endif
