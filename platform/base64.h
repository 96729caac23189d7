// Base64 with the RFC 4648 standard alphabet and "=" padding: the tool's HTTP
// Basic credentials are encoded with it and the gates' pictures decoded.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace platform {

std::string base64_encode(const void* data, std::size_t size);
std::string base64_encode(std::string_view bytes);

enum class Base64Status {
    ok,
    invalid,       // a character outside the alphabet (other than CR, LF, "="),
                   // or a final group of a single character
    out_of_space,  // the decoded bytes do not fit the output
};

struct Base64Decoded {
    Base64Status status;
    std::size_t length;  // bytes written to the output (also on an error)
};

// Decodes `text`, skipping CR and LF and stopping at the first "=" or the end.
// Never writes more than `out_size` bytes; on an error the bytes decoded up to
// that point are in the output and counted in `length`.
Base64Decoded base64_decode(std::string_view text, void* out, std::size_t out_size);

// The exact number of bytes `text` decodes to (the same stopping rules), so a
// caller can size the output; an invalid text gives the size of its valid part.
std::size_t base64_decoded_size(std::string_view text);

}  // namespace platform
