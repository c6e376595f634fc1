/* A C plug-in that acquires the import library's callback suites through the
 * basic suite and calls them as importer plug-ins do. Each Caller* function
 * runs a table of cases and answers 0, or the number (from 1) of the first
 * case that went wrong, with its name in `failed` (64 bytes). */
#include <stdlib.h>
#include <string.h>

#include "HostSuiteTables.h"
#include "ImporterHostSuites.h"
#include "ImporterSDK.h"

/* One checked call or comparison. `got` is filled while the table is being built, so the calls
   have already been made by the time FirstFailure looks at the rows. */
typedef struct Case {
  const char* name;
  int32_t got;
  int32_t want;
} Case;

/* Scans the finished table and reports only the first mismatch; later rows have run too but are
   not mentioned. Row index 4 is answered as 5, which leaves 0 free to mean that all rows matched.
   `failed` is written only on a mismatch. */
static int32_t FirstFailure(const Case* cases, size_t count, char* failed) {
  for (size_t i = 0; i < count; ++i)
    if (cases[i].got != cases[i].want) {
      /* strncpy adds no terminator when the name fills all 63 bytes, so the 64th byte is set by
         hand. */
      strncpy(failed, cases[i].name, 63);
      failed[63] = '\0';
      return (int32_t)i + 1;
    }
  return 0;
}

/* `cases` must be a real array in scope: with a pointer, sizeof would give the size of the pointer
   and the row count would be wrong. */
#define CASES_RESULT(cases, failed) FirstFailure(cases, sizeof(cases) / sizeof(cases[0]), failed)

/* Turns a refused request into NULL, so callers can test all their suites in one condition before
   using any of them. */
static const void* Acquire(const CvBasicSuite* basic, const char* name, int32_t version) {
  const void* suite = NULL;
  if (basic->AcquireSuite(name, version, &suite) != 0) return NULL;
  return suite;
}

/* Short names for the expected codes. Rows that compare values instead of calling a suite also use
   kOk and kFail, as their yes and no. */
enum { kOk = kCvHostSuite_NoError, kBad = kCvHostSuite_BadArgument, kFail = kCvHostSuite_Failed };

/* Every function with an argument it refuses; `id` names a live object that
 * is no importer and has no registry, `gone` names nothing. */
CV_PLUGIN_EXPORT int32_t CallerRefusals(const CvBasicSuite* basic, int32_t id, int32_t gone, char* failed) {
  /* Version 1 of the cache suite has its own table type, while versions 2 and 3 are read through
     the same one. */
  const CvDeferredProcessingSuite* dp = Acquire(basic, kCvDeferredProcessingSuite, 1);
  const CvFileRegistrationSuite* fr = Acquire(basic, kCvFileRegistrationSuite, 1);
  const CvImporterFileManagerSuite* fm = Acquire(basic, kCvImporterFileManagerSuite, 2);
  const CvCPixCacheSuite1* c1 = Acquire(basic, kCvCPixCacheSuite, 1);
  const CvCPixCacheSuite2* c2 = Acquire(basic, kCvCPixCacheSuite, 2);
  const CvCPixCacheSuite2* c3 = Acquire(basic, kCvCPixCacheSuite, 3);
  if (!dp || !fr || !fm || !c1 || !c2 || !c3) {
    strcpy(failed, "acquire");
    /* Setup failures answer 1000 and up, well above the number of rows, so they cannot be mistaken
       for a failed case. */
    return 1000;
  }
  /* Compares the pointers themselves: asking for version 3 must give the very table that version 2
     gives. */
  if (c2 != c3) {
    strcpy(failed, "versions 2 and 3 share a table");
    return 1001;
  }
  char buffer[64];
  /* Points at real memory only to be non-null. The row "get frame out cleared" then shows that a
     refused GetFrame wrote null into it. */
  CvCPixHandle out = (CvCPixHandle)buffer; /* must come back null */
  CvCPixCacheFormat format = {64, 48, 0};
  const char* nil = "00000000-0000-0000-0000-000000000000";
  /* The expected codes differ by suite. Deferred processing refuses only id 0 and accepts an
     unknown or unsuitable object with kOk, while file registration answers kFail for an object
     without a registry. Since `id` has no registry, the kBad expected for a null key or path also
     shows that arguments are checked before the registry is looked up. The nil id is tried both
     bare and in braces. */
  const Case cases[] = {
      {"queue id 0", dp->QueueDeferredProcessing(0, 0, 0), kBad},
      {"queue no such object", dp->QueueDeferredProcessing(gone, 0, 0), kOk},
      {"queue object without the interface", dp->QueueDeferredProcessing(id, 0, 0), kOk},
      {"pending id 0", dp->SetPending(0, 1), kBad},
      {"pending not an importer", dp->SetPending(id, 1), kOk},
      {"register id 0", fr->RegisterFile(0, "k", "/p"), kBad},
      {"register null key", fr->RegisterFile(id, NULL, "/p"), kBad},
      {"register null path", fr->RegisterFile(id, "k", NULL), kBad},
      {"register no registry", fr->RegisterFile(id, "k", "/p"), kFail},
      {"register no object", fr->RegisterFile(gone, "k", "/p"), kFail},
      {"get file id 0", fr->GetRegisteredFile(0, "k", buffer, 64), kBad},
      {"get file null key", fr->GetRegisteredFile(id, NULL, buffer, 64), kBad},
      {"get file null buffer", fr->GetRegisteredFile(id, "k", NULL, 64), kBad},
      {"get file size 0", fr->GetRegisteredFile(id, "k", buffer, 0), kBad},
      {"get file size below 0", fr->GetRegisteredFile(id, "k", buffer, -5), kBad},
      {"get file no registry", fr->GetRegisteredFile(id, "k", buffer, 64), kFail},
      {"unregister id 0", fr->UnregisterFile(0, "k"), kBad},
      {"unregister null key", fr->UnregisterFile(id, NULL), kBad},
      {"unregister no registry", fr->UnregisterFile(id, "k"), kFail},
      {"file count id 0", fm->SetStreamFileCount(0, 0, 1), kBad},
      {"file count not an importer", fm->SetStreamFileCount(id, 0, 1), kBad},
      {"file changed null", fm->FileChanged(NULL), kBad},
      {"add frame null pix", c1->AddFrame(id, 0, NULL, 1), kBad},
      {"get frame null out", c1->GetFrame(id, 0, 1, 1, &format, NULL), kBad},
      {"get frame count 0", c1->GetFrame(id, 0, 1, 0, &format, &out), kBad},
      {"get frame count below 0", c1->GetFrame(id, 0, 1, -1, &format, &out), kBad},
      {"get frame null formats", c1->GetFrame(id, 0, 1, 1, NULL, &out), kBad},
      {"get frame not an importer", c1->GetFrame(id, 0, 1, 1, &format, &out), kBad},
      {"get frame out cleared", out == NULL ? kOk : kFail, kOk},
      {"add raw null pix", c1->AddRawPage(id, NULL, 1), kBad},
      {"get raw null out", c1->GetRawPage(id, 1, NULL), kBad},
      {"get raw not an importer", c1->GetRawPage(gone, 1, &out), kBad},
      {"add with data null pix", c2->AddFrame(id, 0, NULL, 1, "x", 1), kBad},
      {"get with data not an importer", c2->GetFrame(id, 0, 1, 1, &format, &out, "x", 1), kBad},
      {"shared add null key", c2->AddToSharedCache(NULL, NULL), kBad},
      {"shared add nil key", c2->AddToSharedCache(nil, NULL), kBad},
      {"shared get null key", c2->GetFromSharedCache(NULL, &out), kBad},
      {"shared get nil key", c2->GetFromSharedCache(nil, &out), kBad},
      {"shared get malformed key", c2->GetFromSharedCache("{not an id}", &out), kBad},
      {"shared get null out", c2->GetFromSharedCache("6B1E7E3A-52C4-4E8B-9F0A-3D2C1B0A9F8E", NULL), kBad},
      {"register dependency null", c2->RegisterDependency(NULL), kBad},
      {"register dependency nil", c2->RegisterDependency(nil), kBad},
      {"unregister dependency null", c2->UnregisterDependency(NULL), kBad},
      {"unregister dependency nil", c2->UnregisterDependency("{00000000-0000-0000-0000-000000000000}"), kBad},
  };
  return CASES_RESULT(cases, failed);
}

/* The File Suite over the texts the host was given: `filters` and
 * `extensions` are the code-page texts expected for classes 0 to 3. */
CV_PLUGIN_EXPORT int32_t CallerFileSuite(const CvBasicSuite* basic, const char* const* filters,
                                         const char* const* extensions, char* failed) {
  const CvFileSuite1* f1 = Acquire(basic, kCvFileSuite, 1);
  const CvFileSuite2* f2 = Acquire(basic, kCvFileSuite, 2);
  if (!f1 || !f2) {
    strcpy(failed, "acquire");
    return 1000;
  }
  /* Runs the whole size-then-text sequence once per class, with fresh buffers each time so that
     one class cannot pass on text left by another. */
  for (int32_t fileClass = 0; fileClass < 4; ++fileClass) {
    const int32_t filterBytes = (int32_t)strlen(filters[fileClass]);
    const int32_t extensionBytes = (int32_t)strlen(extensions[fileClass]);
    /* Start at -1, which no correct size can equal, so a size that was never written shows up as a
       mismatch. */
    int32_t filterSize = -1, filterSize1 = -1, extensionsSize = -1;
    /* Buffers of exactly the asked size, so that a copy past them is seen. */
    char* exact = malloc((size_t)filterBytes);
    char* enough = malloc((size_t)filterBytes + 1);
    char* exactExt = malloc((size_t)extensionBytes);
    char* enoughExt = malloc((size_t)extensionBytes + 1);
    /* A size counts the terminating zero: a text of 5 bytes reports 6, a buffer of 5 is too small
       and one of 6 is enough. For an empty text the short buffer would have size 0, which is
       refused as a bad argument instead (see the table of refusals below), so that row supplies
       the expected code without making the call. The two suite versions are mixed on purpose
       across the rows, since both must give the same answers. */
    const Case cases[] = {
        {"filter size", f2->GetFilterSize(fileClass, &filterSize), kOk},
        {"filter size is bytes plus one", filterSize, filterBytes + 1},
        {"filter size v1", f1->GetFilterSize(fileClass, &filterSize1), kOk},
        {"filter size v1 the same", filterSize1, filterSize},
        {"filter in a buffer of its length",
         filterBytes == 0 ? kCvHostSuite_BufferTooSmall : f2->GetFilter(fileClass, filterBytes, exact),
         kCvHostSuite_BufferTooSmall},
        {"filter in a buffer of its size", f1->GetFilter(fileClass, filterBytes + 1, enough), kOk},
        {"filter text", strcmp(enough, filters[fileClass]) == 0 ? kOk : kFail, kOk},
        {"extensions size", f2->GetExtensionsSize(fileClass, &extensionsSize), kOk},
        {"extensions size is bytes plus one", extensionsSize, extensionBytes + 1},
        {"extensions in a buffer of their length",
         extensionBytes == 0 ? kCvHostSuite_BufferTooSmall
                             : f2->GetExtensions(fileClass, extensionBytes, exactExt),
         kCvHostSuite_BufferTooSmall},
        {"extensions in a buffer of their size", f2->GetExtensions(fileClass, extensionBytes + 1, enoughExt),
         kOk},
        {"extensions text", strcmp(enoughExt, extensions[fileClass]) == 0 ? kOk : kFail, kOk},
    };
    /* The result is taken before the buffers are freed, and they are freed before any early
       return, so a failing class leaks nothing. */
    const int32_t result = CASES_RESULT(cases, failed);
    free(exact);
    free(enough);
    free(exactExt);
    free(enoughExt);
    /* Packs the class into the hundreds: row 3 failing for class 2 gives 303. With twelve rows the
       highest such answer is 412, still below the 1000 used for setup, and the refusals further
       down answer plain row numbers below 100. */
    if (result != 0) return 100 * (fileClass + 1) + result;
  }
  char buffer[16];
  /* Any value but 0 will do: an unknown class must set the size to 0 as well as answer an error.
     The row for class -1 puts 5 in first, so that it does not pass on the zero left by class 4. */
  int32_t size = 77;
  /* An unknown class has its own code when a size is asked for, but counts as a bad argument when
     the text itself is asked for. */
  const Case refused[] = {
      {"class 4 filter size", f2->GetFilterSize(4, &size), kCvHostSuite_UnknownClass},
      {"class 4 size zero", size, 0},
      {"class -1 extensions size", (size = 5, f2->GetExtensionsSize(-1, &size)), kCvHostSuite_UnknownClass},
      {"class -1 size zero", size, 0},
      {"class 4 filter", f2->GetFilter(4, 16, buffer), kBad},
      {"class 4 extensions", f2->GetExtensions(4, 16, buffer), kBad},
      {"null size", f2->GetFilterSize(0, NULL), kBad},
      {"null extensions size", f2->GetExtensionsSize(0, NULL), kBad},
      {"null filter", f2->GetFilter(0, 16, NULL), kBad},
      {"filter buffer size 0", f2->GetFilter(0, 0, buffer), kBad},
      {"extensions buffer size 0", f2->GetExtensions(0, 0, buffer), kBad},
  };
  return CASES_RESULT(refused, failed);
}

/* The File Registration Suite on a registry session `id`: `path` is
 * registered under `key`, read back only into a buffer of its bytes and
 * zero, then forgotten. */
CV_PLUGIN_EXPORT int32_t CallerFileRegistration(const CvBasicSuite* basic, int32_t id, const char* key,
                                                const char* path, int32_t utf16Units, char* failed) {
  const CvFileRegistrationSuite* fr = Acquire(basic, kCvFileRegistrationSuite, 1);
  if (!fr) {
    strcpy(failed, "acquire");
    return 1000;
  }
  /* Length in bytes without the zero, which differs from `utf16Units` as soon as the path holds a
     character outside ASCII. */
  const int32_t bytes = (int32_t)strlen(path);
  /* Each buffer is exactly as large as the size passed with it. */
  char* exact = malloc((size_t)bytes);
  char* byUnits = malloc((size_t)utf16Units + 1);
  char* enough = malloc((size_t)bytes + 1);
  /* The rows follow one entry through its life: unknown, registered, read, removed, unknown again.
     The buffer sized by UTF-16 units catches a length check made in the wrong unit. For ASCII text
     units and bytes are equal and the read succeeds. For "/é" in UTF-8 there are 2 units but 3
     bytes, so a buffer of 3 is offered where 4 are needed, and kFail is expected. */
  const Case cases[] = {
      {"unknown key", fr->GetRegisteredFile(id, key, enough, bytes + 1), kFail},
      {"register", fr->RegisterFile(id, key, path), kOk},
      {"buffer of the bytes without zero", fr->GetRegisteredFile(id, key, exact, bytes), kFail},
      {"buffer of the UTF-16 units and zero", fr->GetRegisteredFile(id, key, byUnits, utf16Units + 1),
       utf16Units >= bytes ? kOk : kFail},
      {"buffer of the bytes and zero", fr->GetRegisteredFile(id, key, enough, bytes + 1), kOk},
      {"path read back", strcmp(enough, path) == 0 ? kOk : kFail, kOk},
      {"unregister", fr->UnregisterFile(id, key), kOk},
      {"gone after unregister", fr->GetRegisteredFile(id, key, enough, bytes + 1), kFail},
  };
  /* `cases` holds only numbers and literal names, so the buffers can go once the result is known. */
  const int32_t result = CASES_RESULT(cases, failed);
  free(exact);
  free(byUnits);
  free(enough);
  return result;
}

/* Pending, deferred work and file counts on the importer `importerID`;
 * `workerID` names an object that does deferred work. */
CV_PLUGIN_EXPORT int32_t CallerImporterCalls(const CvBasicSuite* basic, int32_t importerID, int32_t workerID,
                                             const char16_t* changedPath, char* failed) {
  const CvDeferredProcessingSuite* dp = Acquire(basic, kCvDeferredProcessingSuite, 1);
  const CvImporterFileManagerSuite* fm = Acquire(basic, kCvImporterFileManagerSuite, 2);
  if (!dp || !fm) {
    strcpy(failed, "acquire");
    return 1000;
  }
  /* SetPending and QueueDeferredProcessing answer kOk even for objects that cannot use them, as
     CallerRefusals expects, so these rows alone do not prove that the importer or worker was
     reached. File counts are stricter: on a real importer a count of 1001 or -1, or a file index
     the clip lacks, gives kFail, whereas an object that is no importer gives kBad. */
  const Case cases[] = {
      {"pending", dp->SetPending(importerID, 1), kOk},
      {"queue on the worker", dp->QueueDeferredProcessing(workerID, 3, 9), kOk},
      {"file count", fm->SetStreamFileCount(importerID, 0, 3), kOk},
      {"file count too large", fm->SetStreamFileCount(importerID, 0, 1001), kFail},
      {"file count below 0", fm->SetStreamFileCount(importerID, 0, -1), kFail},
      {"file count of a file the clip lacks", fm->SetStreamFileCount(importerID, 1, 1), kFail},
      {"file count of file -1", fm->SetStreamFileCount(importerID, -1, 1), kFail},
      {"file changed", fm->FileChanged(changedPath), kOk},
  };
  return CASES_RESULT(cases, failed);
}

/* Fills a new picture of the creator suite with `seed`. */
static CvCPixHandle Picture(const CvCPixCreator2Suite* creator, const CvCPixSuite* pix,
                            const CvCPix2Suite* pix2, uint32_t format, int32_t width, int32_t height,
                            unsigned char seed) {
  CvCPixHandle made = NULL;
  if (creator->CreatePicture(&made, 2, format, width, height, 0, 0, 1, 1) != 0 || made == NULL) return NULL;
  char* pixels = NULL;
  uint32_t size = 0;
  pix->GetPixels(made, 2, &pixels);
  pix2->GetSize(made, &size);
  /* Four bytes a pixel, the last its alpha: opaque, since the host reads the
   * frames of a clip without alpha as opaque ones and the cache keeps them so. */
  for (uint32_t i = 0; i < size; ++i) pixels[i] = i % 4 == 3 ? (char)0xFF : (char)(seed + i * 7);
  return made;
}

/* Whether two pictures hold the same bytes. */
static int32_t Same(const CvCPixSuite* pix, const CvCPix2Suite* pix2, CvCPixHandle a, CvCPixHandle b) {
  if (a == NULL || b == NULL) return kFail;
  char *pa = NULL, *pb = NULL;
  uint32_t sa = 0, sb = 0;
  pix->GetPixels(a, 0, &pa);
  pix->GetPixels(b, 0, &pb);
  pix2->GetSize(a, &sa);
  pix2->GetSize(b, &sb);
  /* Sizes are compared first, so memcmp never reads past the shorter picture. Two sizes of 0 do
     not count as equal, because that is also what remains when no size was written. */
  return sa == sb && sa > 0 && memcmp(pa, pb, sa) == 0 ? kOk : kFail;
}

/* Clears the caller's handle after releasing it, so a second call on the same variable does
   nothing. It always answers kOk, only so that it can be used as a table row. */
static int32_t Dispose(const CvCPixSuite* pix, CvCPixHandle* handle) {
  if (*handle != NULL) pix->Dispose(*handle);
  *handle = NULL;
  return kOk;
}

/* The CPix cache of `version` (1 to 3) on the importer `id`, whose file 0
 * has video of `width` x `height` in `format`; `key` spaces the frame keys
 * of one run from another's, `sharedKey` is an id text not cached yet. */
CV_PLUGIN_EXPORT int32_t CallerCPixCache(const CvBasicSuite* basic, int32_t version, int32_t id,
                                         uint32_t format, int32_t width, int32_t height, uint32_t key,
                                         const char* sharedKey, char* failed) {
  const CvCPixSuite* pix = Acquire(basic, kCvCPixSuite, kCvCPixSuiteVersion);
  const CvCPix2Suite* pix2 = Acquire(basic, kCvCPix2Suite, kCvCPix2SuiteVersion);
  const CvCPixCreator2Suite* creator = Acquire(basic, kCvCPixCreator2Suite, kCvCPixCreator2SuiteVersion);
  /* One of the two pointers is left NULL by design, and `c1` later selects the table to run. The
     check below therefore needs only one of them. */
  const CvCPixCacheSuite1* c1 = version == 1 ? Acquire(basic, kCvCPixCacheSuite, 1) : NULL;
  const CvCPixCacheSuite2* c2 = version != 1 ? Acquire(basic, kCvCPixCacheSuite, version) : NULL;
  if (!pix || !pix2 || !creator || (!c1 && !c2)) {
    strcpy(failed, "acquire");
    return 1000;
  }
  /* The low byte of `key` seeds the pixels, so runs whose keys differ in that byte store different
     pictures and a frame left by another run would not compare equal. */
  CvCPixHandle picture = Picture(creator, pix, pix2, format, width, height, (unsigned char)key);
  CvCPixHandle raw = NULL;
  creator->CreateRaw(&raw, 2, 1000, 16);
  char* rawBytes = NULL;
  pix->GetPixels(raw, 2, &rawBytes);
  memset(rawBytes, 0x3C, 1000);
  CvCPixHandle got = NULL, gotRaw = NULL, gotShared = NULL;
  /* The first format asks for a size the clip has not, the second for any
   * format of the clip's size. */
  const CvCPixCacheFormat formats[2] = {{width * 2, height * 2, format}, {width, height, 0}};
  /* Same length, differing only in the last letter, so a miss shows that the bytes are compared
     and not just their count. The sizeof passed with them includes the zero, 11 bytes each. */
  const char settings[] = "settings A";
  const char others[] = "settings B";
  int32_t result;
  if (c1 != NULL) {
    /* Row order matters: each lookup is expected to miss before the add and to hit after it. `got`
       is disposed of between the hit and the next lookup so that the handle is not overwritten and
       lost. The raw page misses although a frame is already stored under the same number, so
       frames and raw pages are kept apart. `key` + 1 must never have been added by another run on
       this importer. */
    const Case cases[] = {
        {"picture made", picture != NULL && raw != NULL ? kOk : kFail, kOk},
        {"miss before add", c1->GetFrame(id, 0, key, 2, formats, &got), kFail},
        {"miss leaves null", got == NULL ? kOk : kFail, kOk},
        {"add", c1->AddFrame(id, 0, picture, key), kOk},
        {"hit", c1->GetFrame(id, 0, key, 2, formats, &got), kOk},
        {"hit holds the pixels", Same(pix, pix2, picture, got), kOk},
        {"dispose", Dispose(pix, &got), kOk},
        {"miss on another key", c1->GetFrame(id, 0, key + 1, 2, formats, &got), kFail},
        {"file without video", c1->AddFrame(id, 1, picture, key), kFail},
        {"raw miss", c1->GetRawPage(id, key, &gotRaw), kFail},
        {"raw add", c1->AddRawPage(id, raw, key), kOk},
        {"raw hit", c1->GetRawPage(id, key, &gotRaw), kOk},
        {"raw hit holds the bytes", Same(pix, pix2, raw, gotRaw), kOk},
        {"raw page is no frame", c1->AddFrame(id, 0, raw, key + 2), kBad},
    };
    result = CASES_RESULT(cases, failed);
  } else {
    /* From version 2 on, the settings are part of what identifies a frame: other bytes, or none at
       all, miss under the same key. A null pointer with length 0 means no settings and is valid,
       while null with length 4 is refused. The shared cache reports a miss differently from
       GetFrame: it answers kOk and leaves the handle null, so the handle has to be checked as
       well. It takes pictures but refuses raw pages. */
    const Case cases[] = {
        {"picture made", picture != NULL && raw != NULL ? kOk : kFail, kOk},
        {"miss before add", c2->GetFrame(id, 0, key, 2, formats, &got, settings, sizeof settings), kFail},
        {"add with settings", c2->AddFrame(id, 0, picture, key, settings, sizeof settings), kOk},
        {"hit with the settings", c2->GetFrame(id, 0, key, 2, formats, &got, settings, sizeof settings), kOk},
        {"hit holds the pixels", Same(pix, pix2, picture, got), kOk},
        {"dispose", Dispose(pix, &got), kOk},
        {"miss with other settings", c2->GetFrame(id, 0, key, 2, formats, &got, others, sizeof others),
         kFail},
        {"miss without settings", c2->GetFrame(id, 0, key, 2, formats, &got, NULL, 0), kFail},
        {"length below 0", c2->AddFrame(id, 0, picture, key, settings, -1), kBad},
        {"bytes missing", c2->GetFrame(id, 0, key, 2, formats, &got, NULL, 4), kBad},
        {"raw miss", c2->GetRawPage(id, key, &gotRaw), kFail},
        {"raw add", c2->AddRawPage(id, raw, key), kOk},
        {"raw hit", c2->GetRawPage(id, key, &gotRaw), kOk},
        {"raw hit holds the bytes", Same(pix, pix2, raw, gotRaw), kOk},
        {"shared miss", c2->GetFromSharedCache(sharedKey, &gotShared), kOk},
        {"shared miss leaves null", gotShared == NULL ? kOk : kFail, kOk},
        {"shared add raw page", c2->AddToSharedCache(sharedKey, raw), kBad},
        {"shared add", c2->AddToSharedCache(sharedKey, picture), kOk},
        {"shared hit", c2->GetFromSharedCache(sharedKey, &gotShared), kOk},
        {"shared hit holds the pixels", Same(pix, pix2, picture, gotShared), kOk},
        {"register dependency", c2->RegisterDependency(sharedKey), kOk},
        {"unregister dependency", c2->UnregisterDependency(sharedKey), kOk},
    };
    result = CASES_RESULT(cases, failed);
  }
  /* Runs whatever the result was. A lookup that hit where a miss was expected leaves a handle
     here, and handles that were never filled are null and skipped. Handles from the cache are
     released separately from the pictures that were put in. */
  Dispose(pix, &got);
  Dispose(pix, &gotRaw);
  Dispose(pix, &gotShared);
  Dispose(pix, &picture);
  Dispose(pix, &raw);
  return result;
}

/* Every function whose host object throws: -1, or 0x80000000 in the file
 * registration suite. */
CV_PLUGIN_EXPORT int32_t CallerExceptions(const CvBasicSuite* basic, int32_t id, char* failed) {
  const CvDeferredProcessingSuite* dp = Acquire(basic, kCvDeferredProcessingSuite, 1);
  const CvFileRegistrationSuite* fr = Acquire(basic, kCvFileRegistrationSuite, 1);
  const CvImporterFileManagerSuite* fm = Acquire(basic, kCvImporterFileManagerSuite, 2);
  const CvCPixCacheSuite2* c2 = Acquire(basic, kCvCPixCacheSuite, 2);
  const CvCPixSuite* pix = Acquire(basic, kCvCPixSuite, kCvCPixSuiteVersion);
  const CvCPixCreator2Suite* creator = Acquire(basic, kCvCPixCreator2Suite, kCvCPixCreator2SuiteVersion);
  if (!dp || !fr || !fm || !c2 || !pix || !creator) {
    strcpy(failed, "acquire");
    return 1000;
  }
  CvCPixHandle raw = NULL, out = NULL;
  /* One raw page serves both add calls. The suite must not turn it away as "no frame" before the
     host object is reached, because the exception is the expected outcome of that row. */
  creator->CreateRaw(&raw, 2, 64, 16);
  char buffer[16];
  const CvCPixCacheFormat format = {64, 48, 0};
  /* The deferred processing, file manager and cache suites report an exception with a code of its
     own. File registration uses the same kFail as for its ordinary failures, so a plug-in cannot
     tell the two apart there. */
  const int32_t thrown = kCvHostSuite_Exception;
  const Case cases[] = {
      {"queue", dp->QueueDeferredProcessing(id, 0, 0), thrown},
      {"pending", dp->SetPending(id, 1), thrown},
      {"register", fr->RegisterFile(id, "k", "/p"), kFail},
      {"get file", fr->GetRegisteredFile(id, "k", buffer, 16), kFail},
      {"unregister", fr->UnregisterFile(id, "k"), kFail},
      {"file count", fm->SetStreamFileCount(id, 0, 1), thrown},
      {"add frame", c2->AddFrame(id, 0, raw, 1, NULL, 0), thrown},
      {"get frame", c2->GetFrame(id, 0, 1, 1, &format, &out, NULL, 0), thrown},
      {"add raw", c2->AddRawPage(id, raw, 1), thrown},
      {"get raw", c2->GetRawPage(id, 1, &out), thrown},
  };
  /* Can be released before the comparison, since the calls that used it were made while the table
     was built. */
  Dispose(pix, &raw);
  return CASES_RESULT(cases, failed);
}
