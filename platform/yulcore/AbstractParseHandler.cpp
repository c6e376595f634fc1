/*
 * Defines the destructor out of line, giving the abstract class's vtable one home.
 */
#include "yulcore/AbstractParseHandler.h"

namespace yulcore::xml {

AbstractParseHandler::~AbstractParseHandler() = default;

}  // namespace yulcore::xml
