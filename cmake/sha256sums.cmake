# cmake -DDIR=<directory> -P sha256sums.cmake: writes DIR/SHA256SUMS.txt with
# the SHA-256 of every other file in DIR, in the form that "sha256sum -c"
# checks, sorted by name.
file(GLOB names RELATIVE ${DIR} ${DIR}/*)
list(REMOVE_ITEM names SHA256SUMS.txt)
list(SORT names)
set(sums "")
foreach(name ${names})
  file(SHA256 ${DIR}/${name} sum)
  string(APPEND sums "${sum}  ${name}\r\n")
endforeach()
file(WRITE ${DIR}/SHA256SUMS.txt "${sums}")
