#pragma once
// The XMP layer in one include: the metadata object, iterator, utilities and the
// file object over std::string, under the names callers use.

#include <string>

#include "xmp/TXMPDocOps.h"
#include "xmp/TXMPFiles.h"
#include "xmp/TXMPIterator.h"
#include "xmp/TXMPMeta.h"
#include "xmp/TXMPUtils.h"
#include "xmp/XMP_Const.h"
#include "xmp/XMP_Error.h"

typedef TXMPMeta<std::string> SXMPMeta;
typedef TXMPIterator<std::string> SXMPIterator;
typedef TXMPUtils<std::string> SXMPUtils;
typedef TXMPFiles<std::string> SXMPFiles;
typedef TXMPDocOps<std::string> SXMPDocOps;
