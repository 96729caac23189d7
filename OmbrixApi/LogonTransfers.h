// What a logged-on session keeps for the bulk operations: the batch of an
// import. Its workers (list transfer, upgrade) live in TransferWorkers.
#pragma once

#include <cstddef>

#include "OmbrixApi/PersonBatch.h"

namespace ombrix {

struct LogonTransfers {
  // A logged-on batch goes out once it holds 5 MiB.
  static constexpr size_t kBatchLimit = 0x500000;
  PersonBatch batch{kBatchLimit};
};

}  // namespace ombrix
