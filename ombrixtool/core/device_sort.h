#pragma once
// Order of the device list when a column header is clicked.

#include <cstdint>
#include <string>

// The address as a host-order IPv4 number; text that is not an IPv4 address
// gives 0xFFFFFFFF, so host names sort after every address.
std::uint32_t AddressSortKey(const std::string& address);

// Negative, 0 or positive as a sorts before, with or after b in `column`
// (ascending): the address column numerically by host and then port, every
// other column byte-wise.
int CompareDeviceCells(int column, const std::string& a, const std::string& b);
