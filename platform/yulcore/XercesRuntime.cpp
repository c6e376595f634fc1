/*
 * Ties the start and stop of Xerces-C to one function-local static, which C++ constructs once even
 * when threads race.
 */
#include "yulcore/XercesRuntime.h"

#include <xercesc/util/PlatformUtils.hpp>

namespace yulcore::xml {

namespace {
struct Runtime {
  Runtime() { xercesc::XMLPlatformUtils::Initialize(); }
  ~Runtime() { xercesc::XMLPlatformUtils::Terminate(); }
};
}  // namespace

void XercesRuntime::Ensure() { static Runtime runtime; }

}  // namespace yulcore::xml
