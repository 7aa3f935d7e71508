// The lease tests run the computation as the program does: installed in the data module.
#include "payout/lease.h"

namespace {
const bool installed = (payout::installLeaseComputation(), true);
}
