/* A classic importer plug-in for the importer host's tests: one QuickTime
 * format ("mov"), a priority of its own, and a count of the Init calls it
 * got, so a test sees whether a start loaded it. Each copy is built with its
 * own importer id, priority and title. */
#include <stdatomic.h>
#include <string.h>

#include "ImporterSDK.h"

CV_RESOURCE(movImpt, CV_IMPT_TYPE, CV_IMPT_ID, 0, 0, MOV_IMPT_BYTES);
CV_PIPL_RESOURCE(movPiPL, CV_IMPT_TYPE, 1, MOV_TITLE, MOV_TITLE, "Test", CV_IMPORT_ENTRY_NAME);

static atomic_int initCalls;

CV_PLUGIN_EXPORT int32_t xImportEntry(int32_t selector, void* stdParms, intptr_t param1, intptr_t param2) {
  (void)stdParms;
  switch (selector) {
    case kImportSelector_Init: {
      ImporterInfoRecord* info = (ImporterInfoRecord*)param1;
      info->priority = MOV_PRIORITY;
      atomic_fetch_add(&initCalls, 1);
      return kImportResult_InitCacheable;
    }
    case kImportSelector_QuerySupportsVersion8:
      return kImportResult_SupportsVersion8;
    case kImportSelector_GetIndFormat: {
      if (param1 != 0) return kImportResult_NoMoreFormats;
      ImporterIndFormatRecord* format = (ImporterIndFormatRecord*)param2;
      format->filetype = 0x4D6F6F56u; /* 'MooV' */
      format->flags = 0x08;
      strcpy(format->formatName, "QuickTime Movie");
      strcpy(format->platformExtension, "mov");
      return 0;
    }
    default:
      return 0;
  }
}

CV_PLUGIN_EXPORT int32_t MovInitCalls(void) { return atomic_load(&initCalls); }
