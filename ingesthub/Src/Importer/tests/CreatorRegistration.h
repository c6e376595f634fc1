#pragma once

// The creators of importer objects are process-wide: a test that registers
// one puts back, at its end however it ends, the creator that was there
// before, so the next test in the process finds them as they were.

#include "Importer/ImporterObject.h"

namespace ingesthub_test {

class CreatorRegistration {
 public:
  // Registers through `registerCreator` (QV::FileImporter::RegisterCreator,
  // QV::SyntheticImporter::RegisterCreator) the creator of `kind`.
  CreatorRegistration(QV::ImporterObjectKind kind, void (*registerCreator)())
      : kind_(kind), before_(QV::GetImporterObjectCreator(kind)) {
    registerCreator();
  }
  CreatorRegistration(const CreatorRegistration&) = delete;
  CreatorRegistration& operator=(const CreatorRegistration&) = delete;
  ~CreatorRegistration() { QV::RegisterImporterObjectCreator(kind_, before_); }

 private:
  QV::ImporterObjectKind kind_;
  QV::ImporterObjectCreator before_;
};

}  // namespace ingesthub_test
