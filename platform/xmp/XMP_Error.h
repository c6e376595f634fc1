#pragma once
// The exception every operation of the XMP layer throws.

#include <string>

#include "xmp/XMP_Const.h"

class XMP_Error {
 public:
  XMP_Error(XMP_Int32 id, const char* message) : id_(id), message_(message ? message : "") {}
  XMP_Error(XMP_Int32 id, std::string message) : id_(id), message_(std::move(message)) {}

  XMP_Int32 GetID() const { return id_; }
  const char* GetErrMsg() const { return message_.c_str(); }

 private:
  XMP_Int32 id_;
  std::string message_;
};
