// A queue of render requests for an outside media encoder, served by priority
// and then by the time each request was queued.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "TagvaultExport.h"

struct sqlite3;

namespace tagvault {

struct RequestStruct {
  std::u16string encoderID;
  std::u16string jobID;
  std::u16string presetPath;
  std::u16string projectPath;
  std::u16string projectRootID;
  std::u16string targetPath;
  std::u16string application;
  std::u16string requester;
  std::u16string parameters;
  int32_t priority = 0;
  int32_t status = 0;
  int32_t errorCode = 0;
  std::u16string errorString;
};

// Requests are selected by encoderID, compared as text with ASCII letters
// matched without regard to case. The error fields keep the last failure until
// another one replaces it.
class TAGVAULT_API QMERequestDB {
 public:
  QMERequestDB();
  ~QMERequestDB();
  QMERequestDB(const QMERequestDB&) = delete;
  QMERequestDB& operator=(const QMERequestDB&) = delete;

  bool Initialize(const std::u16string& path);
  void Terminate();

  bool Insert(const std::u16string& encoderID, const std::u16string& jobID, const std::u16string& presetPath,
              const std::u16string& projectPath, const std::u16string& targetPath,
              const std::u16string& application, const std::u16string& requester, long priority,
              const std::u16string& projectRootID);
  bool Remove(const std::u16string& encoderID);
  bool RemoveAll();
  bool SetTargetFilePath(const std::u16string& encoderID, const std::u16string& path);
  bool SetRequesterParameters(const std::u16string& encoderID, const std::u16string& parameters);
  bool SetErrorString(const std::u16string& encoderID, const std::u16string& text);
  bool SetStatus(const std::u16string& encoderID, long status);
  bool SetErrorCode(const std::u16string& encoderID, long code);
  bool GetStatus(const std::u16string& encoderID, long& status);
  bool GetErrorCode(const std::u16string& encoderID, long& code);
  bool GetErrorString(const std::u16string& encoderID, std::u16string& text);
  bool GetNextForRender(std::u16string& encoderID, std::u16string& jobID, std::u16string& presetPath,
                        std::u16string& projectPath, std::u16string& application, std::u16string& requester,
                        long& priority);
  bool GetAll(std::vector<RequestStruct>& requests);
  bool GetAllByStatus(long status, std::vector<RequestStruct>& requests);
  bool GetAllByApplication(const std::u16string& application, std::vector<RequestStruct>& requests);
  bool Find(const std::u16string& encoderID, RequestStruct& request);
  bool FindByJobID(const std::u16string& jobID, RequestStruct& request);

  void GetDBErrorCode(long& out) const { out = dbErrorCode; }
  void GetDBErrorString(std::u16string& out) const { out = dbErrorString; }
  void GetSQLiteErrorCode(int& out) const { out = sqliteErrorCode; }

 private:
  bool Record(int result);
  bool Write(const char* sql, const std::u16string& encoderID, const std::u16string* text,
             const long* number);
  // The last row of the id, or null when there is none.
  bool Last(const std::u16string& encoderID, RequestStruct*& last, std::vector<RequestStruct>& rows);
  bool Query(const std::string& sql, const std::u16string* text, const long* number,
             std::vector<RequestStruct>& requests);

  sqlite3* db = nullptr;
  long dbErrorCode = 0;
  std::u16string dbErrorString;
  int sqliteErrorCode = 0;
};

// Creates and discards a request store without opening anything.
TAGVAULT_API void UnitTest();

}  // namespace tagvault
