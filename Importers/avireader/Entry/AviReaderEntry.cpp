// The AVI importer's plug-in file: its resources and its one export.
#include <atomic>

#include "ImporterSDK.h"
#include "avireader.h"

CV_RESOURCE(avireaderType, 0x45505954u /* 'TYPE' */, 1000, 0, 0, 'T', 'P', 'M', 'I');
CV_RESOURCE(avireaderImpt, CV_IMPT_TYPE, CV_IMPT_ID, 0, 0, 'V', 'I', 'V', 'A');
CV_PIPL_RESOURCE(avireaderPiPL, CV_IMPT_TYPE, 1, "AVI Importer", "avireader", "Importers",
                 CV_IMPORT_ENTRY_NAME);
CV_RESOURCE(avireaderText10000, 0x54584554u /* 'TEXT' */, 10000, 'a', 'v', 'i', 0, 0);

namespace {
// Set while a call of the host runs inside the plug-in.
std::atomic<bool> inCall{false};
}  // namespace

extern "C" CV_PLUGIN_EXPORT int32_t xImportEntry(int32_t selector, void* stdParms, intptr_t param1,
                                                 intptr_t param2) {
  inCall = true;
  const int32_t result =
      avireader::avireader::Dispatch(selector, static_cast<ImporterStdParms*>(stdParms), param1, param2);
  inCall = false;
  return result;
}
