/*
 * Renders an OSStatus as text in the first of three forms that fits: a quoted four-character code,
 * a signed decimal, or a hexadecimal bit pattern.
 */
#include "FormatStatus.h"

#include <cstdio>

char* formatStatus(char* buffer, OSStatus status) {
    auto bits = static_cast<UInt32>(status);
    // The bytes are split most significant first, so a code reads in the order its characters
    // appear. A status of -50 has 0xff bytes and prints as "-50".
    unsigned char bytes[4] = {
        static_cast<unsigned char>(bits >> 24), static_cast<unsigned char>(bits >> 16),
        static_cast<unsigned char>(bits >> 8), static_cast<unsigned char>(bits)};
    bool printable = true;
    for (unsigned char b : bytes)
        printable = printable && b >= 0x20 && b <= 0x7e;
    if (printable)
        std::snprintf(buffer, 16, "'%c%c%c%c'", bytes[0], bytes[1], bytes[2], bytes[3]);
    else if (status >= -199999 && status <= 199999)
        std::snprintf(buffer, 16, "%d", static_cast<int>(status));
    else
        std::snprintf(buffer, 16, "0x%x", static_cast<unsigned>(bits));
    return buffer;
}
