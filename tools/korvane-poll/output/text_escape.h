// Texts from the bus (a controller's 16 bytes) and from files, made safe to
// print: control bytes would set the terminal's title, clear the screen or,
// as a line end, forge a result line. One function for the text lines and
// the watch screen.
#pragma once

#include <string>
#include <string_view>

namespace poll {

enum class NonAscii {
  KeepUtf8,  // well-formed UTF-8 stays as it is (the text lines)
  Escape,    // every byte from 0x80 is escaped: one cell a character (the screen)
};

// \n, \r, \t, \\ for a backslash, \xHH for any other byte below 0x20, for
// DEL, for the C1 controls U+0080-U+009F and for bytes that are not
// well-formed UTF-8 (or every byte from 0x80, by nonAscii).
std::string EscapeControls(std::string_view text, NonAscii nonAscii = NonAscii::KeepUtf8);

}  // namespace poll
