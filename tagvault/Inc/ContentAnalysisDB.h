// Face-tracking results per item: numbered face paths of timed samples.
#pragma once

#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "BaseDB.h"
#include "TagvaultExport.h"

namespace tagvault {

class TAGVAULT_API ContentAnalysisDB : public BaseDB {
 public:
  struct Face {
    double time = 0.0;
    int32_t rectLeft = 0;
    int32_t rectTop = 0;
    int32_t rectWidth = 0;
    int32_t rectHeight = 0;
    double angle = 0.0;
    double confidence = 0.0;
  };

  ContentAnalysisDB();
  ~ContentAnalysisDB() override;

  // Opens the store; a file of another schema version loses its tables.
  bool Initialize(const std::u16string& path) override;
  void Terminate() override;

  bool GetAllRows(std::set<std::u16string>& uids);
  // Writes the samples of one face path of an item, adding the item when it is
  // new; a sample at the same item, path and time (to six significant digits)
  // replaces the one stored. All or nothing.
  bool AddFacePath(const std::u16string& uid, long pathNumber, std::vector<Face> faces);
};

}  // namespace tagvault
