#pragma once

#include <string>

// File names in a container's Documents, shared by the folder and WebDAV back-ends.
namespace tavrel::cloudnames {

// A plain file name: not empty, not "." or "..", no '/' and no NUL.
bool isValidName(const std::string& name);

// ".NAME.part-XXXXXX" with a random suffix: where a copy is written before it is renamed into
// place. Long names are shortened (on a UTF-8 boundary) so the result stays a valid name.
std::string temporaryNameFor(const std::string& name);

// Whether `name` has the form temporaryNameFor gives: such files are copies in progress or
// left by a crash, never memos.
bool isTemporaryName(const std::string& name);

} // namespace tavrel::cloudnames
