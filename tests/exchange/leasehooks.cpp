// The record windows run the lease computation as the program does: installed from payout.
#include "payout/lease.h"

namespace {
const bool installed = (payout::installLeaseComputation(), true);
}
