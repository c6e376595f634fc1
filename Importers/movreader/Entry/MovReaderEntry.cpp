// The QuickTime importer's plug-in file: its resources and its one export.
#include "ImporterSDK.h"
#include "movreader.h"

// The letters stand last to first, so the four bytes read as a little-endian number spell 'IMPT'
// from the top byte down; the next resource spells 'MooV' the same way.
CV_RESOURCE(movreaderType, 0x45505954u /* 'TYPE' */, 1000, 0, 0, 'T', 'P', 'M', 'I');
CV_RESOURCE(movreaderImpt, CV_IMPT_TYPE, CV_IMPT_ID, 0, 0, 'V', 'o', 'o', 'M');
CV_PIPL_RESOURCE(movreaderPiPL, CV_IMPT_TYPE, 1, "QuickTime Importer", "movreader", "Importers",
                 CV_IMPORT_ENTRY_NAME);
// The extension lists of the design's file types; the host takes its
// extensions from GetIndFormat.
CV_RESOURCE(movreaderText10000, 0x54584554u /* 'TEXT' */, 10000, 'm', 'o', 'v', 0, 0);
CV_RESOURCE(movreaderText10001, 0x54584554u, 10001, 'g', 'i', 'f', 0, 0);
CV_RESOURCE(movreaderText10003, 0x54584554u, 10003, 'd', 'v', 0, 0);
CV_RESOURCE(movreaderText10004, 0x54584554u, 10004, '3', 'g', 'p', 0, 0);
CV_RESOURCE(movreaderText10005, 0x54584554u, 10005, '3', 'g', '2', 0, 0);
CV_RESOURCE(movreaderText10006, 0x54584554u, 10006, 'm', 'p', '4', 0, 0);
CV_RESOURCE(movreaderText10007, 0x54584554u, 10007, 'm', '4', 'v', 0, 0);
CV_RESOURCE(movreaderText10008, 0x54584554u, 10008, 'm', '4', 'a', 0, 0);
CV_RESOURCE(movreaderText10009, 0x54584554u, 10009, 'q', 't', 0, 0);
// A zero ends each extension and a further zero ends the list, which is why the lists with one
// extension also close with two zeros.
CV_RESOURCE(movreaderText10010, 0x54584554u, 10010, 'p', 'i', 'c', 0, 'p', 'c', 't', 0, 'p', 'i', 'c', 't', 0,
            0);

// C linkage keeps the exported name unmangled. What the two parameters hold depends on the
// selector: Init takes a record's address in `param1`, GetIndFormat an index there and its record
// in `param2`.
extern "C" CV_PLUGIN_EXPORT int32_t xImportEntry(int32_t selector, void* stdParms, intptr_t param1,
                                                 intptr_t param2) {
  return movreader::Dispatch(selector, static_cast<ImporterStdParms*>(stdParms), param1, param2);
}
