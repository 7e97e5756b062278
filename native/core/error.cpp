#include "native/core/error.h"

#include <ostream>

namespace orvane {

std::ostream& operator<<(std::ostream& out, const Error& error) { return out << error.message(); }

}  // namespace orvane
