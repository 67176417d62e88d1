#pragma once

#include "platform/audio/AudioTypes.h"

// The display text of a status: 'abcd' for four printable bytes, else the decimal value
// between -199999 and 199999, else 0x followed by the hexadecimal pattern. `buffer` holds at
// least 16 bytes; returns it.
char* formatStatus(char* buffer, OSStatus status);
