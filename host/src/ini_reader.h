// The reader of the host's configuration file, the same on every system:
// "[section]" lines, "name = value" or "name: value", names and values
// without surrounding blanks, whole-line comments after ';' or '#', inline
// comments after a blank and ';', an indented line continuing the previous
// value (the handler is called once more with it), a UTF-8 byte order mark
// skipped. A line is read whole up to kProfileLineMax characters; a longer
// one is an error, never cut, as the cut-off rest would read as a line of its
// own.
#pragma once

#include <functional>
#include <string>

namespace hostcomm {

using IniHandler = std::function<void(const std::string& section, const std::string& name,
                                      const std::string& value)>;

// Calls handler for every name and value in file order. A file the host
// serves from memory (ServeFromMemory) is read from its bytes. False at the
// first line that is not valid, with error "PATH:LINE: why", or "cannot read
// PATH: why" when the file does not open.
bool ReadIniFile(const std::string& path, const IniHandler& handler, std::string* error);

}  // namespace hostcomm
