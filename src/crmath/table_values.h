// The table entries and constants of tables.h computed with MPFR: used by the tool that
// writes tables.cpp and by the test that checks it. Test-only (links MPFR).
#ifndef DESIGNOPT_CRMATH_TABLE_VALUES_H
#define DESIGNOPT_CRMATH_TABLE_VALUES_H

#include "crmath/tables.h"

namespace designopt {
namespace tablevalues {

crmath::Constants constants();
crmath::DoubleDouble exp2Entry(int j);
crmath::LogEntry logEntry(int i);
crmath::DoubleDouble tanEntry(int j);

}  // namespace tablevalues
}  // namespace designopt

#endif  // DESIGNOPT_CRMATH_TABLE_VALUES_H
