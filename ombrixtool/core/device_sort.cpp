#include "ombrixtool/core/device_sort.h"

#include <arpa/inet.h>

#include <cstring>

std::uint32_t AddressSortKey(const std::string& address) {
    // inet_addr takes the forms the tool has always accepted (a, a.b, a.b.c,
    // a.b.c.d, with octal and hex parts) and gives all ones otherwise.
    return ntohl(inet_addr(address.c_str()));
}

int CompareDeviceCells(int column, const std::string& a, const std::string& b) {
    if (column == 1) {
        const std::uint32_t ka = AddressSortKey(a);
        const std::uint32_t kb = AddressSortKey(b);
        return ka < kb ? -1 : (ka > kb ? 1 : 0);
    }
    // std::string compares as unsigned bytes, as strcmp does.
    return a.compare(b);
}
