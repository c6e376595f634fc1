// The MPEG importer's plug-in file: its resources and its one export.
#include "ImporterSDK.h"
#include "mpegreader.h"

// A host call arrives as a selector and untyped parameters; the entry only gives the first pointer
// its type, passes the rest through and returns Dispatch's result unchanged, keeping no state
// itself.
CV_RESOURCE(mpegreaderType, 0x45505954u /* 'TYPE' */, 1000, 0, 0, 'T', 'P', 'M', 'I');
CV_RESOURCE(mpegreaderImpt, CV_IMPT_TYPE, CV_IMPT_ID, 0, 0, 'G', 'E', 'P', 'M');
CV_PIPL_RESOURCE(mpegreaderPiPL, CV_IMPT_TYPE, 1, "MPEG Importer", "mpegreader", "Importers",
                 CV_IMPORT_ENTRY_NAME);

extern "C" CV_PLUGIN_EXPORT int32_t xImportEntry(int32_t selector, void* stdParms, intptr_t param1,
                                                 intptr_t param2) {
  return mpegreader::mpegreader::Dispatch(selector, static_cast<ImporterStdParms*>(stdParms), param1, param2);
}
