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

// Sets *error to text when the caller asked for the reason.
void setError(std::string* error, const std::string& text);

// The folder part of a path: "." when it has none, "/" for a file at the root.
std::string parentOf(const std::string& path);

} // namespace tavrel::cloudnames
