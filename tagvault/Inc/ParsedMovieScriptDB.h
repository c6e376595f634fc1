// Reader of a parsed-screenplay database made outside this program: it lists
// the scenes and writes nothing.
#pragma once

#include <string>
#include <vector>

#include "TagvaultExport.h"

struct sqlite3;

namespace tagvault {

// Tables of a parsed-screenplay database; only the scenes are read.
namespace ScriptTables {
inline constexpr char16_t kScenes[] = u"m_scenes";
inline constexpr char16_t kActions[] = u"m_actions";
inline constexpr char16_t kCharacters[] = u"m_chars";
inline constexpr char16_t kDialog[] = u"m_dialog";
inline constexpr char16_t kEntities[] = u"m_entities";
inline constexpr char16_t kMentions[] = u"m_mentions";
inline constexpr char16_t kSets[] = u"m_sets";
inline constexpr char16_t kSttAlignPoints[] = u"m_stt_align_pts";
inline constexpr char16_t kTcsAlignPoints[] = u"m_tcs_align_pts";
inline constexpr char16_t kTransitions[] = u"m_transitions";
}  // namespace ScriptTables

struct SceneStruct {
  std::u16string scn_guid;
  std::u16string ietype;
  std::u16string name;
};

class TAGVAULT_API ParsedMovieScriptDB {
 public:
  ParsedMovieScriptDB();
  ~ParsedMovieScriptDB();
  ParsedMovieScriptDB(const ParsedMovieScriptDB&) = delete;
  ParsedMovieScriptDB& operator=(const ParsedMovieScriptDB&) = delete;

  bool Initialize(const std::u16string& path);
  void Terminate();
  // Appends one element per scene; texts are decoded as UTF-8.
  bool GetAllScenes(std::vector<SceneStruct>& scenes);
  // Not provided by these databases: always false, nothing changes.
  bool GetScriptForScene(const std::u16string& sceneGuid, std::u16string& text);

  void GetDBErrorCode(long& out) const { out = dbErrorCode; }
  void GetDBErrorString(std::u16string& out) const { out = dbErrorString; }
  void GetSQLiteErrorCode(int& out) const { out = sqliteErrorCode; }

 private:
  bool CheckResult(int result);
  void ClearError();

  sqlite3* db = nullptr;
  long dbErrorCode = 0;
  std::u16string dbErrorString;
  int sqliteErrorCode = 0;
  int32_t openCount = 0;
};

}  // namespace tagvault
