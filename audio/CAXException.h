#pragma once

#include "platform/audio/AudioTypes.h"
#include "platform/audio/FormatStatus.h"

// A failed audio step the engine cannot continue without: what it was doing and the status.
// Thrown and caught by value.
class CAXException {
  public:
    // Null `op` gives an empty text; a text of 256 or more characters keeps its first 255.
    CAXException(const char* op, OSStatus err);

    char operation[256];
    OSStatus status;
};

// Throws CAXException(operation, status) unless status is 0.
void throwIfFailed(OSStatus status, const char* operation);

// Writes "Error: <operation> (<status>)" and a line end to the standard error stream.
void logCAXException(const CAXException& e);
