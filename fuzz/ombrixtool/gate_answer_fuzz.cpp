// Feeds arbitrary bytes, as a gate's answer body, to the reading of every
// answer the tool handles and to the picture decoding of the export.
#include <cstddef>
#include <cstdint>
#include <string>

#include "ombrixtool/core/gate_operations.h"
#include "ombrixtool/core/picture_file.h"

namespace {

std::string Lookup(const char* key) { return key; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // The answer arrives as bytes and is read as text up to its first NUL.
    const GateReply reply{GateReply::answered, std::string(reinterpret_cast<const char*>(data), size)};

    ReadDeviceIdAnswer(reply);
    for (RecordKind kind : {RECORD_KIND_COMPARE, RECORD_KIND_CAPTURE}) {
        ReadCountAnswer(reply, kind);
        const ExportPage page = ReadExportPage(reply.body, kind);
        if (page.pageSize < 0 || static_cast<std::size_t>(page.pageSize) != page.records.size())
            __builtin_trap();
        for (const PictureRecord& record : page.records) {
            PictureFileName(record, kind, "°");
            if (record.snapPicinfo)
                DecodeSnapPicinfo(*record.snapPicinfo);
        }
    }
    for (const CompareRecord& record : ReadSearchPage(reply.body).records)
        CompareRecordCells(record, Lookup);
    return 0;
}
