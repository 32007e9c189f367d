/*
 * Gives AuditOne a body that ignores its arguments and always throws.
 */
#include <stdexcept>

#include "tovc/AcrsAudit.h"

namespace tovc::AcrsAudit {

Json AuditOne(const std::string&, bool) { throw std::logic_error("acrs audit はまだ使えません"); }

}  // namespace tovc::AcrsAudit
