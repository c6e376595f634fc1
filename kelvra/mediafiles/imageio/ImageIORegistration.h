#pragma once

namespace qd::imageio {

// Registers the class factory of the image I/O manager, or of one built-in
// codec, in the framework's class registry. Each registers once; later calls
// do nothing. The codecs themselves are the rows of ImageIOCodecTable.h.
void RegisterQDImageIOManagerCOMFactory();
void RegisterQDImageIO_PNGCOMFactory();
void RegisterQDImageIO_JPEGCOMFactory();
void RegisterQDImageIO_BMPCOMFactory();
void RegisterQDImageIO_TIFFCOMFactory();
void RegisterQDImageIO_PSDCOMFactory();
void RegisterQDImageIO_PPMCOMFactory();
void RegisterQDImageIO_TGACOMFactory();

// The manager and every codec of the table, at program start before
// anything asks for them. Safe to call from several threads; the first call
// registers.
void RegisterImageIOClasses();

}  // namespace qd::imageio
