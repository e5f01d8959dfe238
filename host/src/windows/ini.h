// The configuration-file reader of the Windows build, in place of the inih
// library that the POSIX build links (none exists for mingw). Same call and
// same reading rules: "[section]" lines, "name = value" or "name: value",
// names and values without surrounding blanks, whole-line comments after ';'
// or '#', inline comments after a blank and ';', an indented line continuing
// the previous value (the handler is called once more with it), a UTF-8 byte
// order mark skipped.
#pragma once

extern "C" {

// Called for every name; returning 0 marks the line as an error.
typedef int (*ini_handler)(void* user, const char* section, const char* name, const char* value);

// 0 on success; -1 when the file cannot be opened; otherwise the number of the
// first line in error (reading goes on after it).
int ini_parse(const char* filename, ini_handler handler, void* user);
}
