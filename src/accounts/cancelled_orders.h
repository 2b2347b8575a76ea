// The cancelled-order list lives with the trade library, so the private
// streams of the generic venues can ask it too.
#pragma once

#include "trade/session/cancelled_orders.h"
