/*
 * Renders errors as text: streaming shows the outermost message alone, while cause_text follows
 * the chain of causes to its null end.
 */
#include "native/core/error.h"

#include <ostream>

namespace orvane {

std::ostream& operator<<(std::ostream& out, const Error& error) { return out << error.message(); }

std::string cause_text(const Error& error) {
  std::string out;
  for (const Error* cause = error.cause(); cause != nullptr; cause = cause->cause()) {
    if (!out.empty()) out += "; caused by: ";
    out += cause->message();
  }
  return out;
}

}  // namespace orvane
