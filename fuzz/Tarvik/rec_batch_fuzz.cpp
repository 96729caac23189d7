// One result batch of a record search, as a server may send it, taken apart
// by the decoder of the search that BATCH_COMMAND names. Every record handed
// on is read whole, so a record that reaches past the batch or the record
// copy shows up under the address sanitizer.
#include <cstdint>
#include <cstring>
#include <vector>

#include "packet_stream.h"
#include "Tarvik/RecSearchBatch.h"

namespace {
volatile unsigned g_sink = 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > static_cast<size_t>(tarvik::kRecBatchCapacity))
        return 0;
    // Exactly the batch's bytes, as the search's buffer holds them.
    const std::vector<uint8_t> body(data, data + size);
    tarvik::DeliverBatch(BATCH_COMMAND, body.data(), static_cast<int>(body.size()),
                         [](const uint8_t* item, int length) { g_sink = g_sink + tarvik_fuzz::Touch(item, length); });
    return 0;
}
