/*
 * Builds the list of metadata schemas offered to the rest of the program: a built-in set, then
 * those from the common custom folder, then those from the user's folder. The built-in set is XML
 * text embedded here and parsed once, and custom files are parsed from disk. A schema is known by
 * its namespace and the first one found wins, so the order of the three sources decides. The
 * finished list is cached and built again when the count of custom folder moves changes; a mutex
 * guards the cache.
 */
#include "yulmetadata/CommonSchemas.h"

#include <algorithm>
#include <exception>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string_view>
#include <vector>

#include "xmp/XMP_Error.h"
#include "yulcore/Utf16.h"
#include "yulmetadata/DefinitionFiles.h"

namespace yulmetadata {

namespace {

// The standard schemas, in the library's own definition format, so that they
// are read exactly as a custom file would be.
constexpr std::string_view kCommonDefinitions = R"xml(<?xml version='1.0' encoding='UTF-8'?>
<xmp_definitions>
  <xmp_schema prefix="dc" namespace="http://purl.org/dc/elements/1.1/" label="$$$/yulmetadata/dc_label=Dublin Core">
    <xmp_property name="title" category="external" label="$$$/yulmetadata/dc/title=Title" type="localizedtext"/>
    <xmp_property name="creator" category="external" label="$$$/yulmetadata/dc/creator=Creator" type="text"/>
    <xmp_property name="description" category="external" label="$$$/yulmetadata/dc/description=Description" type="localizedtext"/>
    <xmp_property name="subject" category="external" label="$$$/yulmetadata/dc/subject=Subject" type="text"/>
    <xmp_property name="rights" category="external" label="$$$/yulmetadata/dc/rights=Rights" type="localizedtext"/>
    <xmp_property name="publisher" category="external" label="$$$/yulmetadata/dc/publisher=Publisher" type="text"/>
    <xmp_property name="format" category="external" label="$$$/yulmetadata/dc/format=Format" type="text"/>
    <xmp_property name="identifier" category="external" label="$$$/yulmetadata/dc/identifier=Identifier" type="text"/>
    <xmp_property name="date" category="external" label="$$$/yulmetadata/dc/date=Date" type="date"/>
  </xmp_schema>
  <xmp_schema prefix="xmp" namespace="http://ns.adobe.com/xap/1.0/" label="$$$/yulmetadata/xmp_label=Basic">
    <xmp_property name="CreateDate" category="external" label="$$$/yulmetadata/xmp/CreateDate=Create Date" type="date"/>
    <xmp_property name="ModifyDate" category="external" label="$$$/yulmetadata/xmp/ModifyDate=Modify Date" type="date"/>
    <xmp_property name="MetadataDate" category="external" label="$$$/yulmetadata/xmp/MetadataDate=Metadata Date" type="date"/>
    <xmp_property name="CreatorTool" category="external" label="$$$/yulmetadata/xmp/CreatorTool=Creator Tool" type="text"/>
    <xmp_property name="Rating" category="external" label="$$$/yulmetadata/xmp/Rating=Rating" type="rating"/>
    <xmp_property name="Label" category="external" label="$$$/yulmetadata/xmp/Label=Label" type="text"/>
    <xmp_property name="Nickname" category="external" label="$$$/yulmetadata/xmp/Nickname=Nickname" type="text"/>
  </xmp_schema>
  <xmp_schema prefix="xmpDM" namespace="http://ns.adobe.com/xmp/1.0/DynamicMedia/" label="$$$/yulmetadata/xmpDM_label=Dynamic Media">
    <xmp_property name="cameraAngle" category="external" label="$$$/yulmetadata/xmpDM/cameraAngle=Camera Angle" type="openchoice"/>
    <xmp_property name="cameraLabel" category="external" label="$$$/yulmetadata/xmpDM/cameraLabel=Camera Label" type="text"/>
    <xmp_property name="cameraModel" category="external" label="$$$/yulmetadata/xmpDM/cameraModel=Camera Model" type="text"/>
    <xmp_property name="cameraMove" category="external" label="$$$/yulmetadata/xmpDM/cameraMove=Camera Move" type="openchoice"/>
    <xmp_property name="comment" category="external" label="$$$/yulmetadata/xmpDM/comment=Comment" type="text"/>
    <xmp_property name="director" category="external" label="$$$/yulmetadata/xmpDM/director=Director" type="text"/>
    <xmp_property name="directorPhotography" category="external" label="$$$/yulmetadata/xmpDM/directorPhotography=Director Photography" type="text"/>
    <xmp_property name="good" category="external" label="$$$/yulmetadata/xmpDM/good=Good" type="boolean"/>
    <xmp_property name="logComment" category="external" label="$$$/yulmetadata/xmpDM/logComment=Log Comment" type="text"/>
    <xmp_property name="projectName" category="external" label="$$$/yulmetadata/xmpDM/projectName=Project Name" type="text"/>
    <xmp_property name="scene" category="external" label="$$$/yulmetadata/xmpDM/scene=Scene" type="text"/>
    <xmp_property name="shotDate" category="external" label="$$$/yulmetadata/xmpDM/shotDate=Shot Date" type="date"/>
    <xmp_property name="shotDay" category="external" label="$$$/yulmetadata/xmpDM/shotDay=Shot Day" type="text"/>
    <xmp_property name="shotLocation" category="external" label="$$$/yulmetadata/xmpDM/shotLocation=Shot Location" type="text"/>
    <xmp_property name="shotName" category="external" label="$$$/yulmetadata/xmpDM/shotName=Shot Name" type="text"/>
    <xmp_property name="shotNumber" category="external" label="$$$/yulmetadata/xmpDM/shotNumber=Shot Number" type="text"/>
    <xmp_property name="shotSize" category="external" label="$$$/yulmetadata/xmpDM/shotSize=Shot Size" type="openchoice"/>
    <xmp_property name="takeNumber" category="external" label="$$$/yulmetadata/xmpDM/takeNumber=Take Number" type="integer"/>
    <xmp_property name="tapeName" category="external" label="$$$/yulmetadata/xmpDM/tapeName=Tape Name" type="text"/>
  </xmp_schema>
  <xmp_schema prefix="xmpScript" namespace="http://ns.adobe.com/xmp/1.0/Script/" label="$$$/yulmetadata/xmpScript_label=Script">
    <xmp_property name="action" category="external" label="$$$/yulmetadata/xmpScript/action=Action" type="text"/>
    <xmp_property name="character" category="external" label="$$$/yulmetadata/xmpScript/character=Character" type="text"/>
    <xmp_property name="dialog" category="external" label="$$$/yulmetadata/xmpScript/dialog=Dialog" type="text"/>
    <xmp_property name="sceneSetting" category="external" label="$$$/yulmetadata/xmpScript/sceneSetting=Scene Setting" type="text"/>
    <xmp_property name="sceneTimeOfDay" category="external" label="$$$/yulmetadata/xmpScript/sceneTimeOfDay=Scene Time Of Day" type="openchoice"/>
  </xmp_schema>
  <xmp_schema prefix="tiff" namespace="http://ns.adobe.com/tiff/1.0/" label="$$$/yulmetadata/tiff_label=Camera Data (TIFF)">
    <xmp_property name="Make" category="external" label="$$$/yulmetadata/tiff/Make=Make" type="text"/>
    <xmp_property name="Model" category="external" label="$$$/yulmetadata/tiff/Model=Model" type="text"/>
    <xmp_property name="ImageWidth" category="external" label="$$$/yulmetadata/tiff/ImageWidth=Image Width" type="integer"/>
    <xmp_property name="ImageLength" category="external" label="$$$/yulmetadata/tiff/ImageLength=Image Length" type="integer"/>
    <xmp_property name="Orientation" category="external" label="$$$/yulmetadata/tiff/Orientation=Orientation" type="closedchoice"/>
  </xmp_schema>
  <xmp_schema prefix="exif" namespace="http://ns.adobe.com/exif/1.0/" label="$$$/yulmetadata/exif_label=Camera Data (Exif)">
    <xmp_property name="DateTimeOriginal" category="external" label="$$$/yulmetadata/exif/DateTimeOriginal=Date Time Original" type="date"/>
    <xmp_property name="ExposureTime" category="external" label="$$$/yulmetadata/exif/ExposureTime=Exposure Time" type="text"/>
    <xmp_property name="FNumber" category="external" label="$$$/yulmetadata/exif/FNumber=F Number" type="real"/>
    <xmp_property name="FocalLength" category="external" label="$$$/yulmetadata/exif/FocalLength=Focal Length" type="real"/>
    <xmp_property name="ISOSpeedRatings" category="external" label="$$$/yulmetadata/exif/ISOSpeedRatings=I S O Speed Ratings" type="integer"/>
  </xmp_schema>
  <xmp_schema prefix="aux" namespace="http://ns.adobe.com/exif/1.0/aux/" label="$$$/yulmetadata/aux_label=Camera Data (Auxiliary)">
    <xmp_property name="SerialNumber" category="external" label="$$$/yulmetadata/aux/SerialNumber=Serial Number" type="text"/>
    <xmp_property name="Lens" category="external" label="$$$/yulmetadata/aux/Lens=Lens" type="text"/>
    <xmp_property name="Firmware" category="external" label="$$$/yulmetadata/aux/Firmware=Firmware" type="text"/>
  </xmp_schema>
</xmp_definitions>)xml";

// The schemas of the ".xml" files of a folder, in file name order; a file
// that cannot be read (a prefix the XMP layer refuses raises) is skipped, and
// so is a schema whose namespace `into` already holds.
void ReadCustomFolder(const std::u16string& folder, SchemaDefinitions& into) {
  // The error code keeps the directory calls from throwing. A folder that does not exist or cannot
  // be opened gives an empty scan, and `into` is left as it was.
  std::error_code error;
  std::vector<std::filesystem::path> files;
  // Steps with increment(error) because ++ would throw on a failed read. If the scan breaks off
  // part way, the files found up to then are still used.
  for (std::filesystem::directory_iterator it(std::filesystem::path(yulcore::ToUTF8(folder)), error), end;
       !error && it != end; it.increment(error)) {
    // A separate error code, so that one entry whose type cannot be read is passed over without
    // ending the scan through `error`.
    std::error_code kind;
    // The extension is compared exactly, so a file ending in ".XML" is not picked up. Folders
    // named like a definition file are left out as well.
    if (it->path().extension() == ".xml" && it->is_regular_file(kind)) files.push_back(it->path());
  }
  // Directory iteration has no set order. Sorting makes it predictable which file wins when two
  // define the same namespace.
  std::sort(files.begin(), files.end());
  for (const std::filesystem::path& file : files) {
    SchemaDefinitions parsed;
    try {
      // Parsed into a list of its own first, so a file that fails half way adds none of its
      // schemas.
      parsed = ParseDocumentForDefinitions(yulcore::ToUTF16(file.string()));
    } catch (const XMP_Error&) {
      // The XMP layer's error type and standard exceptions are handled alike: this file is passed
      // over and the next one is tried.
      continue;
    } catch (const std::exception&) {
      continue;
    }
    for (const SchemaDefinitionPtr& schema : parsed) {
      // Searches the list as it grows, which covers the built-in schemas, earlier files and
      // earlier schemas of this same file. Only the namespace counts: a custom schema with the
      // Dublin Core namespace is dropped whatever its prefix or label, and its properties are not
      // merged into the existing one.
      const bool known = std::any_of(into.begin(), into.end(), [&](const SchemaDefinitionPtr& other) {
        return other->namespaceURI == schema->namespaceURI;
      });
      if (!known) into.push_back(schema);
    }
  }
}

// Parses the embedded definitions and clears the custom flag on every schema and property, since
// they go through the same parser as custom files and would otherwise not be told apart from them.
SchemaDefinitions StandardSchemas() {
  SchemaDefinitions parsed =
      ParseBufferAndRegisterDefinitions(kCommonDefinitions.data(), kCommonDefinitions.size());
  for (const auto& schema : parsed) {
    schema->custom = false;
    for (const auto& property : schema->properties) property->custom = false;
  }
  return parsed;
}

}  // namespace

// Returns the current list, building it on the first call and again after the custom folders have
// moved. The reference stays valid after a rebuild but goes on showing the old list, so a caller
// that wants new schemas has to call again.
const SchemaDefinitions& CommonSchemaDefinitions() {
  // Initialised once, on the first call, and the language makes that safe between threads, so it
  // needs no lock. If parsing throws, the next call tries again.
  static const SchemaDefinitions standard = StandardSchemas();
  // Every list handed out stays alive: callers keep references to it.
  static std::mutex mutex;
  // The lists are held by pointer so that growth of the vector moves the pointers and not the
  // lists; references handed out earlier would dangle if the lists were stored directly. One list
  // is added for each rebuild, and none is removed.
  static std::vector<std::unique_ptr<const SchemaDefinitions>> lists;
  static std::uint64_t readAt = 0;
  // Held through the folder reads too, so threads arriving together wait for one rebuild instead
  // of each making its own.
  std::lock_guard lock(mutex);
  // Taken before the folders are read. If the count changes during the read, the value stored
  // below is already out of date and the next call reads again; taken afterwards, it would hide
  // that change.
  const std::uint64_t moves = CustomDefinitionsMoves();
  // The empty test is needed because readAt starts at 0, which the count may also be on the first
  // call. Nothing here looks at the files themselves, so an edited definition shows up only once
  // the count has changed.
  if (lists.empty() || readAt != moves) {
    // Starts from a copy of the built-in list, which puts those namespaces first and keeps custom
    // files from replacing them. The copy holds pointers, so the lists share the same schema
    // objects and a change made through one would show in the others.
    auto list = std::make_unique<SchemaDefinitions>(standard);
    // The common folder first: its schemas cannot be replaced from the user's.
    ReadCustomFolder(CustomDefinitionsGlobalDirectory(), *list);
    ReadCustomFolder(CustomDefinitionsUserDirectory(), *list);
    // The list is stored only when complete, and readAt follows it. An exception before this point
    // leaves the cache as it was, and the next call builds again.
    lists.push_back(std::move(list));
    readAt = moves;
  }
  return *lists.back();
}

}  // namespace yulmetadata
