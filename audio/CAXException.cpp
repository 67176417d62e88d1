/*
 * Stores a failed audio step's text and status as a CAXException, throws one for any nonzero
 * status, and writes it to standard error with the status formatted by formatStatus.
 */
#include "CAXException.h"

#include <cstdio>
#include <cstring>

CAXException::CAXException(const char* op, OSStatus err) : operation{}, status(err) {
    if (op) {
        std::strncpy(operation, op, sizeof operation - 1);
        operation[sizeof operation - 1] = '\0';
    }
}

void throwIfFailed(OSStatus status, const char* operation) {
    if (status != 0)
        throw CAXException(operation, status);
}

void logCAXException(const CAXException& e) {
    char text[16];
    std::fprintf(stderr, "Error: %s (%s)\n", e.operation, formatStatus(text, e.status));
}
