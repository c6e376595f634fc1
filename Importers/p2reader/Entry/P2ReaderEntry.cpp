// The P2 importer's plug-in file: its resources and its two exports.
#include <atomic>

#include "FileList.h"
#include "ImporterSDK.h"
#include "p2reader.h"

CV_RESOURCE(p2readerType, 0x45505954u /* 'TYPE' */, 1000, 0, 0, 'T', 'P', 'M', 'I');
CV_RESOURCE(p2readerImpt, CV_IMPT_TYPE, CV_IMPT_ID, 0, 0, 'V', 'I', 'V', 'A');
CV_RESOURCE(p2readerRcmp, 0x504D4352u /* 'RCMP' */, 1000, 0, 0, 'V', 'I', 'V', 'A');
CV_RESOURCE(p2readerName, 0x54584554u /* 'TEXT' */, 1000, 0, 0, 'P', '2', ' ', 'I', 'm', 'p', 'o', 'r', 't',
            'e', 'r', 0);
CV_PIPL_RESOURCE(p2readerPiPL, CV_IMPT_TYPE, 1, "P2 Importer", "p2reader", "Importers", CV_IMPORT_ENTRY_NAME);
CV_RESOURCE(p2readerText10000, 0x54584554u /* 'TEXT' */, 10000, 'm', 'x', 'f', 0, 0);

namespace {
// Set while a call of the host runs inside the plug-in.
std::atomic<bool> inCall{false};
}  // namespace

extern "C" CV_PLUGIN_EXPORT int32_t xImportEntry(int32_t selector, void* stdParms, intptr_t param1,
                                                 intptr_t param2) {
  inCall = true;
  const int32_t result =
      p2reader::p2reader::Dispatch(selector, static_cast<ImporterStdParms*>(stdParms), param1, param2);
  inCall = false;
  return result;
}

extern "C" CV_PLUGIN_EXPORT int32_t GetP2AssociatedFileList(P2AssociatedFileListRecord* request) {
  if (request == nullptr || request->path == nullptr) return 0;
  try {
    p2reader::AppendClipFiles(request->path, &request->files);
  } catch (...) {
  }
  return 0;
}
