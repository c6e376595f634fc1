/*
 * Holds the shared vocabulary of the XMP code: plain integer types, the date record, flag sets,
 * format codes, error ids and namespace URIs. The enums are unscoped, so their names are visible
 * wherever the header is included and their values combine as plain integers. Several flag sets
 * use the same low bits for different things, so an option word has a meaning only together with
 * the call that takes or returns it. Only the format codes are computed, by a packing function
 * that runs at compile time.
 */
#pragma once
// Types, option bits, error ids and namespace URIs of the XMP layer. The numeric
// values are those of the published XMP toolkit interface, so that callers written
// against it (and stored option words) keep their meaning.

#include <cstdint>

typedef int32_t XMP_Int32;
typedef int64_t XMP_Int64;
typedef uint8_t XMP_Uns8;
typedef uint32_t XMP_Uns32;
typedef uint32_t XMP_OptionBits;
// Narrower than size_t on 64-bit platforms, so callers cast a buffer's size before passing it.
typedef uint32_t XMP_StringLen;
// Signed, so that the last-item marker -1 fits.
typedef int32_t XMP_Index;
typedef uint32_t XMP_FileFormat;
typedef const char* XMP_StringPtr;
typedef bool XMP_Bool;

// Calendar date and time. The layout is fixed: it is stored byte for byte in
// property sets, so it must stay 40 bytes in this order.
struct XMP_DateTime {
  XMP_Int32 year = 0;
  XMP_Int32 month = 0;
  XMP_Int32 day = 0;
  XMP_Int32 hour = 0;
  XMP_Int32 minute = 0;
  XMP_Int32 second = 0;
  // These four single bytes fill one 4-byte slot, so tzHour follows at offset 28 without padding:
  // 24 + 4 + 12 = 40.
  XMP_Uns8 hasDate = 0;
  XMP_Uns8 hasTime = 0;
  XMP_Uns8 hasTimeZone = 0;
  XMP_Uns8 tzSign = 0;  // 0 UTC, 1 east (+), 0xFF west (-)
  XMP_Int32 tzHour = 0;
  XMP_Int32 tzMinute = 0;
  XMP_Int32 nanoSecond = 0;
};
// Checks the size only. Swapping two fields of the same type would still compile and change the
// meaning of stored records.
static_assert(sizeof(XMP_DateTime) == 40, "XMP_DateTime is a 40-byte record");

// The type is unsigned, so west reads as 255 and not as -1; compare with the constant, not with
// "less than zero".
enum : XMP_Uns8 { kXMP_TimeWestOfUTC = 0xFF, kXMP_TimeIsUTC = 0, kXMP_TimeEastOfUTC = 1 };

// Outside the valid indexes, which start at 1. XMPPath::ComposeArrayItem writes it as [last()].
enum : XMP_Index { kXMP_ArrayLastItem = -1 };

// Property options.
enum : XMP_OptionBits {
  kXMP_NoOptions = 0,
  kXMP_PropValueIsURI = 0x00000002UL,
  kXMP_PropHasQualifiers = 0x00000010UL,
  kXMP_PropIsQualifier = 0x00000020UL,
  kXMP_PropHasLang = 0x00000040UL,
  kXMP_PropHasType = 0x00000080UL,
  kXMP_PropValueIsStruct = 0x00000100UL,
  kXMP_PropValueIsArray = 0x00000200UL,
  // The same bit as the plain array flag, so testing it can't tell an unordered array from others:
  // an ordered array with both bits, 0x600, passes too.
  kXMP_PropArrayIsUnordered = kXMP_PropValueIsArray,
  kXMP_PropArrayIsOrdered = 0x00000400UL,
  kXMP_PropArrayIsAlternate = 0x00000800UL,
  kXMP_PropArrayIsAltText = 0x00001000UL,
  kXMP_InsertBeforeItem = 0x00004000UL,
  kXMP_InsertAfterItem = 0x00008000UL,
  kXMP_PropIsAlias = 0x00010000UL,
  kXMP_PropHasAliases = 0x00020000UL,
  kXMP_PropIsInternal = 0x00040000UL,
  // Needs the unsigned underlying type, since the top bit doesn't fit a positive 32-bit signed
  // value.
  kXMP_SchemaNode = 0x80000000UL,
  kXMP_DeleteExisting = 0x20000000UL,
  // Either bit makes a node composite; XMPNode::IsLeaf means that neither is set.
  kXMP_PropCompositeMask = kXMP_PropValueIsStruct | kXMP_PropValueIsArray,
  // Works out to 0x1E00.
  kXMP_PropArrayFormMask =
      kXMP_PropValueIsArray | kXMP_PropArrayIsOrdered | kXMP_PropArrayIsAlternate | kXMP_PropArrayIsAltText,
};

// Parsing and serialisation options.
enum : XMP_OptionBits {
  kXMP_RequireXMPMeta = 0x0001UL,
  kXMP_ParseMoreBuffers = 0x0002UL,
  kXMP_StrictAliasing = 0x0004UL,
  kXMP_OmitPacketWrapper = 0x0010UL,
  kXMP_ReadOnlyPacket = 0x0020UL,
  kXMP_UseCompactFormat = 0x0040UL,
  kXMP_IncludeThumbnailPad = 0x0100UL,
  kXMP_ExactPacketLength = 0x0200UL,
  kXMP_OmitAllFormatting = 0x0800UL,
  kXMP_OmitXMPMetaElement = 0x1000UL,
  // Zero, so a bitwise "and" can't detect it; it adds nothing to an option word.
  kXMP_EncodeUTF8 = 0UL,
};

// Iteration options.
enum : XMP_OptionBits {
  // The low byte holds a class number to be compared after masking, as kXMP_IterProperties is 0.
  // The flags from 0x0100 up lie outside the mask.
  kXMP_IterClassMask = 0x00FFUL,
  kXMP_IterProperties = 0x0000UL,
  kXMP_IterJustChildren = 0x0100UL,
  kXMP_IterJustLeafNodes = 0x0200UL,
  kXMP_IterJustLeafName = 0x0400UL,
  kXMP_IterOmitQualifiers = 0x1000UL,
  // This and the next value fall inside the class mask, so they can't share a word with the
  // iteration options above.
  kXMP_IterSkipSubtree = 0x0001UL,
  kXMP_IterSkipSiblings = 0x0002UL,
};

// Merge options.
enum : XMP_OptionBits {
  kXMPUtil_DoAllProperties = 0x0001UL,
  kXMPUtil_ReplaceOldValues = 0x0002UL,
  kXMPUtil_DeleteEmptyValues = 0x0004UL,
  kXMPUtil_IncludeAliases = 0x0800UL,
};

// File formats: four characters packed big-endian.
constexpr XMP_FileFormat XMPFourCC(char a, char b, char c, char d) {
  // Each char passes through uint8_t first, since a negative char would otherwise spread its sign
  // over the higher bytes. 'A', 'V', 'I', ' ' gives 0x41564920.
  return (XMP_FileFormat(uint8_t(a)) << 24) | (XMP_FileFormat(uint8_t(b)) << 16) |
         (XMP_FileFormat(uint8_t(c)) << 8) | XMP_FileFormat(uint8_t(d));
}
enum : XMP_FileFormat {
  // Four spaces, 0x20202020, so a zeroed format variable doesn't equal the unknown format.
  kXMP_UnknownFile = XMPFourCC(' ', ' ', ' ', ' '),
  kXMP_XMLFile = XMPFourCC('X', 'M', 'L', ' '),
  kXMP_AVIFile = XMPFourCC('A', 'V', 'I', ' '),
  kXMP_MOVFile = XMPFourCC('M', 'O', 'V', ' '),
  kXMP_MPEGFile = XMPFourCC('M', 'P', 'E', 'G'),
  kXMP_MPEG2File = XMPFourCC('M', 'P', '2', ' '),
  kXMP_MPEG4File = XMPFourCC('M', 'P', '4', ' '),
  kXMP_WAVFile = XMPFourCC('W', 'A', 'V', ' '),
  kXMP_MP3File = XMPFourCC('M', 'P', '3', ' '),
  kXMP_MXFFile = XMPFourCC('M', 'X', 'F', ' '),
  kXMP_P2File = XMPFourCC('P', '2', ' ', ' '),
  kXMP_JPEGFile = XMPFourCC('J', 'P', 'E', 'G'),
  kXMP_PNGFile = XMPFourCC('P', 'N', 'G', ' '),
  kXMP_TIFFFile = XMPFourCC('T', 'I', 'F', 'F'),
  kXMP_PhotoshopFile = XMPFourCC('P', 'S', 'D', ' '),
  kXMP_InDesignFile = XMPFourCC('I', 'N', 'D', 'D'),
  kXMP_EPSFile = XMPFourCC('E', 'P', 'S', ' '),
  kXMP_PostScriptFile = XMPFourCC('P', 'S', ' ', ' '),
};

// File open, close and handler flags.
enum : XMP_OptionBits {
  kXMPFiles_OpenForRead = 0x00000001UL,
  kXMPFiles_OpenForUpdate = 0x00000002UL,
  kXMPFiles_OpenOnlyXMP = 0x00000004UL,
  kXMPFiles_OpenStrictly = 0x00000010UL,
  kXMPFiles_OpenUseSmartHandler = 0x00000020UL,
  kXMPFiles_OpenUsePacketScanning = 0x00000040UL,
  kXMPFiles_OpenLimitedScanning = 0x00000080UL,
  // The same value as kXMPFiles_OpenForRead, so it can't be told apart inside an open option word.
  kXMPFiles_UpdateSafely = 0x0001UL,

  // Handler flags start again at bit 0 and are what a handler's Flags returns. The sidecar
  // handler's set adds up to 0xA67.
  kXMPFiles_CanInjectXMP = 0x00000001UL,
  kXMPFiles_CanExpand = 0x00000002UL,
  kXMPFiles_CanRewrite = 0x00000004UL,
  kXMPFiles_PrefersInPlace = 0x00000008UL,
  kXMPFiles_CanReconcile = 0x00000010UL,
  kXMPFiles_AllowsOnlyXMP = 0x00000020UL,
  kXMPFiles_ReturnsRawPacket = 0x00000040UL,
  kXMPFiles_AllowsSafeUpdate = 0x00000200UL,
  kXMPFiles_UsesSidecarXMP = 0x00000800UL,
};

// Error ids carried by XMP_Error.
enum : XMP_Int32 {
  // Zero is an error id too, so it can't stand for success.
  kXMPErr_Unknown = 0,
  kXMPErr_TBD = 1,
  kXMPErr_Unavailable = 2,
  kXMPErr_BadObject = 3,
  kXMPErr_BadParam = 4,
  kXMPErr_BadValue = 5,
  kXMPErr_AssertFailure = 6,
  kXMPErr_EnforceFailure = 7,
  kXMPErr_Unimplemented = 8,
  kXMPErr_InternalFailure = 9,
  kXMPErr_Deprecated = 10,
  kXMPErr_ExternalFailure = 11,
  kXMPErr_UserAbort = 12,
  kXMPErr_StdException = 13,
  kXMPErr_UnknownException = 14,
  kXMPErr_NoMemory = 15,
  kXMPErr_BadSchema = 101,
  kXMPErr_BadXPath = 102,
  kXMPErr_BadOptions = 103,
  // XMPPath::ComposeArrayItem throws this for an index below 1, while a [0] inside a parsed path
  // gives kXMPErr_BadXPath.
  kXMPErr_BadIndex = 104,
  kXMPErr_BadIterPosition = 105,
  kXMPErr_BadParse = 106,
  kXMPErr_BadSerialize = 107,
  kXMPErr_BadFileFormat = 108,
  kXMPErr_NoFileHandler = 109,
  kXMPErr_TooLargeForJPEG = 110,
  kXMPErr_BadXML = 201,
  kXMPErr_BadRDF = 202,
  kXMPErr_BadXMP = 203,
  kXMPErr_EmptyIterator = 204,
  kXMPErr_BadUnicode = 205,
  kXMPErr_BadTIFF = 206,
  kXMPErr_BadJPEG = 207,
  kXMPErr_BadPSD = 208,
  kXMPErr_BadPSIR = 209,
  kXMPErr_BadIPTC = 210,
  kXMPErr_BadMPEG = 211,
};

// Published namespace URIs.
#define kXMP_NS_XMP "http://ns.adobe.com/xap/1.0/"
// Nodes compare URIs as whole strings, so a closing slash or # is part of the name. kXMP_NS_XMP is
// the beginning of this URI and yet another namespace, so matching by leading text would mix them
// up.
#define kXMP_NS_XMP_Rights "http://ns.adobe.com/xap/1.0/rights/"
#define kXMP_NS_XMP_MM "http://ns.adobe.com/xap/1.0/mm/"
#define kXMP_NS_XMP_BJ "http://ns.adobe.com/xap/1.0/bj/"
#define kXMP_NS_XMP_T "http://ns.adobe.com/xap/1.0/t/"
#define kXMP_NS_XMP_T_PG "http://ns.adobe.com/xap/1.0/t/pg/"
#define kXMP_NS_DM "http://ns.adobe.com/xmp/1.0/DynamicMedia/"
#define kXMP_NS_Script "http://ns.adobe.com/xmp/1.0/Script/"
#define kXMP_NS_CreatorAtom "http://ns.adobe.com/creatorAtom/1.0/"
#define kXMP_NS_DC "http://purl.org/dc/elements/1.1/"
#define kXMP_NS_PDF "http://ns.adobe.com/pdf/1.3/"
#define kXMP_NS_Photoshop "http://ns.adobe.com/photoshop/1.0/"
#define kXMP_NS_TIFF "http://ns.adobe.com/tiff/1.0/"
#define kXMP_NS_EXIF "http://ns.adobe.com/exif/1.0/"
#define kXMP_NS_EXIF_Aux "http://ns.adobe.com/exif/1.0/aux/"
#define kXMP_NS_IPTCCore "http://iptc.org/std/Iptc4xmpCore/1.0/xmlns/"
#define kXMP_NS_CameraRaw "http://ns.adobe.com/camera-raw-settings/1.0/"
#define kXMP_NS_BWF "http://ns.adobe.com/bwf/bext/1.0/"
#define kXMP_NS_XMP_Dimensions "http://ns.adobe.com/xap/1.0/sType/Dimensions#"
#define kXMP_NS_XMP_ResourceEvent "http://ns.adobe.com/xap/1.0/sType/ResourceEvent#"
#define kXMP_NS_XMP_ResourceRef "http://ns.adobe.com/xap/1.0/sType/ResourceRef#"
#define kXMP_NS_XMP_ST_Version "http://ns.adobe.com/xap/1.0/sType/Version#"
#define kXMP_NS_XMP_ST_Job "http://ns.adobe.com/xap/1.0/sType/Job#"
#define kXMP_NS_XMP_Identifier_Qual "http://ns.adobe.com/xmp/Identifier/qual/1.0/"
#define kXMP_NS_XMP_Graphics "http://ns.adobe.com/xap/1.0/g/"
#define kXMP_NS_XMP_Image "http://ns.adobe.com/xap/1.0/g/img/"
#define kXMP_NS_XMP_Font "http://ns.adobe.com/xap/1.0/sType/Font#"
#define kXMP_NS_RDF "http://www.w3.org/1999/02/22-rdf-syntax-ns#"
#define kXMP_NS_XML "http://www.w3.org/XML/1998/namespace"
#define kXMP_NS_Meta "adobe:ns:meta/"
